/*
 * Tests the config loader end to end against a scratch directory, covering how a file name picks a
 * codec, how `load_or_create_default` either creates a missing file or reads an existing one, and
 * how each failure is reported. `save_to_file` is checked for how it places the documentation
 * block, and golden fixtures pin the exact bytes written. The documentation builder and the
 * dead-letter helpers are checked on small inputs. Every filesystem test runs in its own fresh
 * directory supplied by the `TempDir` fixture, so tests share no files.
 */
#include "config/loader.hpp"

#include <stdlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/config_docs.hpp"
#include "config/dead_letters.hpp"
#include "config/scanner_config.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using quendrel::config::ScannerConfig;
using namespace quendrel::config;

using test_support::read_file;
using test_support::write_file;

// Fixture giving each test a private scratch directory that `test_support::TempDir` creates under
// the "qcfg" prefix.
class TempDir : public testing::Test {
 protected:
  test_support::TempDir scratch_{"qcfg"};
  // Initialised from `scratch_`, which must therefore be declared first: members are built in
  // declaration order, so moving this line above `scratch_` would read an unbuilt object.
  fs::path dir_ = scratch_.root();
};

// ------------------------------------------------------------ extension

struct ExtCase {
  std::string path;
  // `std::nullopt` when the path has no usable extension.
  std::optional<std::string> ext;
};
class ExtWithDot : public testing::TestWithParam<ExtCase> {};
// The extension is taken from the last dot of the final file-name component, including the dot,
// and its case is kept as written.
TEST_P(ExtWithDot, FromTheLastDotOfTheFileName) {
  EXPECT_EQ(ext_with_dot(GetParam().path), GetParam().ext) << GetParam().path;
}
// Worked cases: trailing "/" and "/." are ignored, so "dir/file.yml/" gives ".yml" and
// "dir/file.ron/." gives ".ron". A final ".." gives no extension. A leading dot still counts, so
// ".ron" gives ".ron", and "name." gives just ".". A dot inside a directory name ("dir.ron/file")
// is not used, and a name with invalid UTF-8 bytes yields nothing at all.
INSTANTIATE_TEST_SUITE_P(Cases, ExtWithDot,
                         testing::Values(ExtCase{"scanner.config.ron", ".ron"}, ExtCase{"/a/b/c.yaml", ".yaml"},
                                         ExtCase{"dir.ron/file", std::nullopt}, ExtCase{"noext", std::nullopt},
                                         ExtCase{"", std::nullopt}, ExtCase{".ron", ".ron"}, ExtCase{"name.", "."},
                                         ExtCase{"a.b.c", ".c"}, ExtCase{"x.RON", ".RON"},
                                         ExtCase{"dir/file.yml/", ".yml"}, ExtCase{"dir/file.ron/.", ".ron"},
                                         ExtCase{"a.ron/..", std::nullopt}, ExtCase{"/", std::nullopt},
                                         ExtCase{".", std::nullopt},
                                         ExtCase{std::string("bad\xff.ron"), std::nullopt}));

// Only the three lowercase extensions map to a codec. ".Yaml" differs only in case and is still
// rejected with the error text shown, which lists the supported extensions.
TEST(CodecChoice, ExactAndCaseSensitive) {
  EXPECT_EQ(Codec::for_file_extension(".ron")->format, AutomaticCodec::Ron);
  EXPECT_EQ(Codec::for_file_extension(".yaml")->format, AutomaticCodec::Yaml);
  EXPECT_EQ(Codec::for_file_extension(".yml")->format, AutomaticCodec::Yaml);
  auto bad = Codec::for_file_extension(".Yaml");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text_form(),
            "UnsupportedConfigFileFormat { message: \"`cli-config`: Unsupported config file extension: '.Yaml'. "
            "Supported extensions are '.ron', '.yaml' and '.yml'\" }");
}

// ------------------------------------------------------------ load flows

using Load = TempDir;

// For each name the codec comes from the last extension, so "c.ron.yml" is written as YAML. The
// returned value is the in-memory defaults.
TEST_F(Load, MissingFileIsCreatedWithDefaultsAndDocs) {
  for (const char* name : {"a.config.ron", "b.config.yaml", "c.ron.yml"}) {
    const fs::path p = dir_ / name;
    auto r = load_or_create_default<ScannerConfig>(p, "\nDOCS\n");
    ASSERT_TRUE(r.has_value()) << r.error().text_form();
    EXPECT_EQ(r->logic.wanted_metadata.size(), 4u);  // the defaults themselves, not read back
    const std::string text = read_file(p);
    EXPECT_NE(text.find("DOCS"), std::string::npos);
    // Only RON output uses CRLF line ends. "c.ron.yml" ends in ".yml", so its text must contain no
    // "\r\n".
    EXPECT_EQ(text.find("\r\n") != std::string::npos, std::string(name).ends_with(".ron")) << name;
  }
}

// Once the file exists, the docs argument is ignored, and the stored bytes are left as they were
// even though different docs are passed.
TEST_F(Load, SecondLoadReadsStoredValuesAndLeavesFileUntouched) {
  const fs::path p = dir_ / "x.config.ron";
  const std::string docs = documented_config_models(quendrel::config::CONFIGS_DIR_SRC);
  ASSERT_TRUE(load_or_create_default<ScannerConfig>(p, docs));
  const std::string first = read_file(p);
  auto again = load_or_create_default<ScannerConfig>(p, "other docs");
  ASSERT_TRUE(again.has_value()) << again.error().text_form();
  // The four default `wanted_metadata` entries are not among the keys written to the file, so
  // reading back yields an empty list rather than the defaults.
  EXPECT_TRUE(again->logic.wanted_metadata.empty());
  EXPECT_EQ(read_file(p), first);
}

// One failing load: how to set up the path, and two pieces the error's text form must contain.
struct FailCase {
  const char* name;
  // Builds the state under the scratch directory and returns the path to load; it may leave
  // nothing on disk.
  std::function<fs::path(const fs::path& dir)> prepare;
  const char* expected_prefix;  // of the error text
  // A fragment expected anywhere in the error text, usually the nested cause.
  const char* expected_part;
};

class LoadFails : public TempDir, public testing::WithParamInterface<FailCase> {};

// Besides the error text, this checks that a failure leaves the disk as it was. An existing
// regular file keeps its bytes, and a path that did not exist gains no non-empty file.
TEST_P(LoadFails, WithTheDocumentedError) {
  const FailCase& c = GetParam();
  const fs::path p = c.prepare(dir_);
  const bool existed = fs::exists(p);
  // Only regular files are read; a directory would make `read_file` fail, so it gets an empty
  // snapshot instead.
  const std::string before = existed && fs::is_regular_file(p) ? read_file(p) : "";
  auto r = load_or_create_default<ScannerConfig>(p, "docs");
  ASSERT_FALSE(r.has_value());
  const std::string text = r.error().text_form();
  EXPECT_TRUE(text.starts_with(c.expected_prefix)) << text;
  EXPECT_NE(text.find(c.expected_part), std::string::npos) << text;
  if (existed && fs::is_regular_file(p)) {
    EXPECT_EQ(read_file(p), before);  // a failed load never replaces the file
  } else if (!existed) {
    // An empty file left behind is tolerated; only a file with content counts as damage.
    EXPECT_FALSE(fs::exists(p) && fs::is_regular_file(p) && fs::file_size(p) > 0);
  }
}

// The prefix shows which phase failed. An unsupported extension on a missing file is reported as
// SavingConfig, because that path goes on to create the file. The same extension on an existing
// file, or a path with no extension at all even when missing, is reported as LoadingConfig. An
// absent parent folder also fails while saving, with NotFound.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadFails,
    testing::Values(
        FailCase{"no_extension", [](const fs::path& d) { return d / "config"; },
                 "LoadingConfig { message: \"Failed setting up the automatic codec for the config file \\\"",
                 "cause: UnsupportedConfigFileFormat { message: \"Config file without an extension is not "
                 "supported\" } }"},
        FailCase{"empty_path", [](const fs::path&) { return fs::path(); }, "LoadingConfig { message: \"Failed setting",
                 "Config file without an extension is not supported"},
        FailCase{"capital_ron_missing", [](const fs::path& d) { return d / "c.RON"; },
                 "SavingConfig { message: \"Failed setting up the automatic codec",
                 "Unsupported config file extension: '.RON'"},
        FailCase{"capital_ron_existing",
                 [](const fs::path& d) {
                   write_file(d / "c.RON", "{}");
                   return d / "c.RON";
                 },
                 "LoadingConfig { message: \"Failed setting up the automatic codec",
                 "Unsupported config file extension: '.RON'"},
        FailCase{"a_directory",
                 [](const fs::path& d) {
                   // A directory with a valid extension passes codec selection and fails only when
                   // opened, giving the raw OS code and IsADirectory kind.
                   fs::create_directory(d / "dir.ron");
                   return d / "dir.ron";
                 },
                 "LoadingConfig { message: \"Error loading config from \\\"",
                 "cause: Os { code: 21, kind: IsADirectory"},
        FailCase{"invalid_utf8",
                 [](const fs::path& d) {
                   // A byte that is not valid UTF-8 fails while the file is read, with
                   // InvalidData, before any YAML parsing happens.
                   write_file(d / "u.yaml", "a: \xff\n");
                   return d / "u.yaml";
                 },
                 "LoadingConfig { message: \"Error loading config from", "kind: InvalidData"},
        FailCase{"empty_ron",
                 [](const fs::path& d) {
                   // An empty RON file is read without error but fails to deserialize. The error
                   // quotes the empty text as ''.
                   write_file(d / "e.ron", "");
                   return d / "e.ron";
                 },
                 "LoadingConfig { message: \"Error deserializing config after loading from \\\"",
                 "cause: Ron { message: \"RON deserialization error for config text ''\", cause: CodecError"},
        FailCase{"parse_error_yaml",
                 [](const fs::path& d) {
                   write_file(d / "p.yaml", "a: [1\n");
                   return d / "p.yaml";
                 },
                 "LoadingConfig { message: \"Error deserializing config after loading from",
                 "cause: Yaml { message: \"YAML deserialization error for config text 'a: [1\\n'\""},
        FailCase{"missing_folder", [](const fs::path& d) { return d / "nope" / "c.ron"; },
                 "SavingConfig { message: \"Error saving config into \\\"", "kind: NotFound"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// An existing file that cannot be opened must give an error; it must not be mistaken for a missing
// file and overwritten with defaults.
TEST_F(Load, UnreadableFileIsALoadingErrorNotACreation) {
  // A link to itself cannot be opened, whoever runs the test.
  const fs::path p = dir_ / "loop.ron";
  // The relative target resolves to the link itself, so opening it fails with a filesystem loop.
  fs::create_symlink("loop.ron", p);
  auto r = load_or_create_default<ScannerConfig>(p, "");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text_form().starts_with("LoadingConfig { message: \"Error loading config from "))
      << r.error().text_form();
  EXPECT_NE(r.error().text_form().find("kind: FilesystemLoop"), std::string::npos) << r.error().text_form();
  // Still a link afterwards, so no default file was written over it.
  EXPECT_TRUE(fs::is_symlink(p));
}

// Guards the size limit on reads: 4 GiB is the most the loader accepts.
TEST_F(Load, FileLargerThan4GibIsRefusedUnread) {
  // Sparse, so it costs no disk space; refused from its size, before a byte
  // is read.
  const fs::path p = dir_ / "big.yaml";
  write_file(p, "");
  // 2^32 + 1 bytes, one byte past 4 GiB, the smallest size that must be refused.
  fs::resize_file(p, (std::uintmax_t{1} << 32) + 1);
  auto r = load_or_create_default<ScannerConfig>(p, "docs");
  ASSERT_FALSE(r.has_value());
  const std::string text = r.error().text_form();
  EXPECT_TRUE(text.starts_with("LoadingConfig { message: \"Error loading config from ")) << text;
  EXPECT_TRUE(
      text.ends_with("cause: Custom { kind: FileTooLarge, error: \"the configuration file is larger than 4 GiB\" } }"))
      << text;
  // The failed load leaves the oversized file unchanged.
  EXPECT_EQ(fs::file_size(p), (std::uintmax_t{1} << 32) + 1);
}

// The path is quoted once inside the message and again when the message is quoted in the text
// form, so each special character is escaped twice.
TEST_F(Load, PathIsEscapedTwiceInTheDisplay) {
  const fs::path p = dir_ / "q\"b\\.RON";
  auto r = load_or_create_default<ScannerConfig>(p, "");
  ASSERT_FALSE(r.has_value());
  // Worked example: `"` becomes `\"` and then `\\\"`, and `\` becomes `\\` and then `\\\\`, giving
  // `q\\\"b\\\\.RON\"` in the text form.
  EXPECT_NE(r.error().text_form().find("q\\\\\\\"b\\\\\\\\.RON\\\""), std::string::npos) << r.error().text_form();
}

// ------------------------------------------------------------ saving

using Save = TempDir;

TEST_F(Save, RonCommentCannotBeClosedOrNestedByTheDocs) {
  ScannerConfig c;
  // Two regexes containing comment markers, so the pretty dump embedded in the header below
  // carries them into the docs.
  c.dal.common_options.excluded_path_regexes = {".*/node_modules/.*", "/*x*/"};
  const std::string header = "\nPREVIOUS: " + quendrel::common::to_text(c, true) + "\n*/ trailing /* open\n";
  const fs::path p = dir_ / "h.ron";
  ASSERT_TRUE(save_to_file(c, p, header));
  const std::string text = read_file(p);
  const std::string block = text.substr(text.find("\n\n/*\n") + 5);
  EXPECT_EQ(block.find("/*"), std::string::npos);
  EXPECT_EQ(block.find("*/"), block.size() - 3);  // only the closing one
  EXPECT_NE(block.find(".* /node_modules/.*"), std::string::npos);
  auto back = load_or_create_default<ScannerConfig>(p, "");
  ASSERT_TRUE(back.has_value()) << back.error().text_form();
  // Only the docs are rewritten. The configuration part keeps the regexes byte for byte, so they
  // read back unchanged.
  EXPECT_EQ(back->dal.common_options.excluded_path_regexes, c.dal.common_options.excluded_path_regexes);
}

// With empty docs no comment block is added, so each file ends with its last configuration line.
TEST_F(Save, EmptyDocsWriteTheConfigurationAlone) {
  ScannerConfig c;
  ASSERT_TRUE(save_to_file(c, dir_ / "a.ron", ""));
  ASSERT_TRUE(save_to_file(c, dir_ / "a.yaml", ""));
  // The RON text ends at "}" with no final line break, while the YAML text ends with a newline.
  EXPECT_TRUE(read_file(dir_ / "a.ron").ends_with("    \"port\": 1234,\r\n}"));
  EXPECT_TRUE(read_file(dir_ / "a.yaml").ends_with("port: 1234\n"));
}

// An existing longer file is truncated, not overwritten in place; without truncation the tail of
// the 10000 'x' bytes would survive.
TEST_F(Save, TruncatesAnExistingFile) {
  const fs::path p = dir_ / "t.yaml";
  write_file(p, std::string(10000, 'x'));
  ASSERT_TRUE(save_to_file(ScannerConfig{}, p, ""));
  EXPECT_TRUE(read_file(p).starts_with("dal_impl: AsyncStatelessFilesystemTraversal\n"));
  EXPECT_LT(fs::file_size(p), 1000u);
}

TEST_F(Save, DeadLettersAfterARonFileDoNotBreakTheNextLoad) {
  const fs::path p = dir_ / "s.config.ron";
  ASSERT_TRUE(load_or_create_default<ScannerConfig>(p, documented_config_models(quendrel::config::CONFIGS_DIR_SRC)));
  // Appends two dead-letter lines after the RON text and docs comment; the last one has no
  // trailing newline.
  std::ofstream(p, std::ios::app) << "\n# dl:/data/big.bin\n# dl:/other";
  auto r = load_or_create_default<ScannerConfig>(p, "");
  EXPECT_TRUE(r.has_value()) << r.error().text_form();
  // The appended lines are still on disk and are parsed back in order, so the successful load did
  // not rewrite the file.
  EXPECT_EQ(dead_letter_paths(read_file(p)), (std::vector<std::string>{"/data/big.bin", "/other"}));
}

// ------------------------------------------------------------ golden files

std::string fixture(const char* name) { return std::string(QUENDREL_FIXTURES) + "/config/" + name; }

// Compares a produced file with its fixture byte for byte.
void expect_golden(const fs::path& produced, const char* name) {
  // When this variable is set, the fixture is overwritten with the produced file first, so the
  // comparison passes and the fixtures are regenerated.
  if (std::getenv("QUENDREL_REGENERATE_GOLDEN"))
    fs::copy_file(produced, fixture(name), fs::copy_options::overwrite_existing);
  EXPECT_EQ(read_file(produced), read_file(fixture(name))) << name;
}

using Golden = TempDir;

// The created default files must match the fixtures exactly, and a second load with the same docs
// must leave them byte-identical.
TEST_F(Golden, DefaultFilesByteForByte) {
  const std::string docs = documented_config_models(quendrel::config::CONFIGS_DIR_SRC);
  for (const char* name : {"default.config.ron", "default.config.yaml"}) {
    ASSERT_TRUE(load_or_create_default<ScannerConfig>(dir_ / name, docs));
    expect_golden(dir_ / name, name);
    const std::string first = read_file(dir_ / name);
    ASSERT_TRUE(load_or_create_default<ScannerConfig>(dir_ / name, docs));
    EXPECT_EQ(read_file(dir_ / name), first);
  }
}

// Fixes the framing of a one-line docs text in both formats.
TEST_F(Golden, SmallDocumentationBlock) {
  for (const char* name : {"small_docs.ron", "small_docs.yaml"}) {
    ASSERT_TRUE(save_to_file(ScannerConfig{}, dir_ / name, "\nA\n"));
    expect_golden(dir_ / name, name);
  }
  EXPECT_TRUE(
      read_file(fixture("small_docs.ron"))
          .ends_with("}\n\n/*\n///////////////////////////// DOCS //////////////////////////////\n\nA\n\n*/\n"));
  // YAML prefixes each docs line with "# ", including empty ones. "\nA\n" splits into "", "A" and
  // "", which gives "# \n# A\n# ".
  EXPECT_TRUE(
      read_file(fixture("small_docs.yaml"))
          .ends_with("port: 1234\n\n############################# DOCS ##############################\n# \n# A\n# "));
}

// ------------------------------------------------------------ documentation

struct DocCase {
  const char* name;
  // Each text becomes one top-level file entry, in order.
  std::vector<std::string> documents;
  std::string expected;
};
class DocText : public testing::TestWithParam<DocCase> {};
// Builds a flat table of file entries from the case and compares the combined docs text with the
// expected string.
TEST_P(DocText, Replacements) {
  std::vector<EmbeddedEntry> table;
  for (const auto& d : GetParam().documents) table.push_back({EmbeddedEntry::Kind::File, "d", d, {}});
  EXPECT_EQ(documented_config_models(table), GetParam().expected);
}
// Lines starting at column 0 with "//!", "mod ", "use ", "pub use " or "#[" are dropped, while
// indented ones such as "    #[indented]" stay. An impl block is removed up to its first closing
// brace, and text after that brace on the same line is kept. In the one-line case the brace on the
// impl line does not end the removal, which runs into the next document up to struct B's closing
// brace. Blank-line runs collapse to one, even across documents, and invalid bytes become the
// UTF-8 replacement character.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocText,
    testing::Values(
        DocCase{"removed_line_kinds",
                {"//! about me\nmod x;\npub use x::*;\nuse y;\n#[attr]\n/// kept\nstruct A {\n    #[indented]\n    "
                 "use_me: u8,\n}\n"},
                "\n\n/// kept\nstruct A {\n    #[indented]\n    use_me: u8,\n}\n"},
        DocCase{"impl_block_to_first_closing_brace",
                {"/// A\nimpl A {\n    fn f() {\n    }\n} tail\nnext\n"},
                "\n\n/// A\n tail\nnext\n"},
        DocCase{"one_line_impl_runs_into_the_next_document",
                {"/// A\nimpl A {}\n", "/// B\nstruct B {\n}\n/// C\n"},
                "\n\n/// A\n/// C\n"},
        DocCase{"blank_runs_collapse", {"a\n\n\n\nb\n", "\n\n\nc"}, "\n\na\n\nb\n\nc"},
        DocCase{"invalid_utf8_is_replaced", {std::string("x\xff")}, "\n\nx\xef\xbf\xbd"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A directory entry contributes nothing, and the files inside it are not visited either.
TEST(DocText, FoldersAreSkipped) {
  static const EmbeddedEntry inner[] = {{EmbeddedEntry::Kind::File, "hidden", "HIDDEN", {}}};
  const EmbeddedEntry table[] = {{EmbeddedEntry::Kind::File, "a", "A", {}},
                                 {EmbeddedEntry::Kind::Dir, "sub", "", inner},
                                 {EmbeddedEntry::Kind::File, "b", "B", {}}};
  // The two file texts end up joined by one newline after the leading blank line.
  EXPECT_EQ(documented_config_models(table), "\n\nA\nB");
}

// Runs the builder over the real model sources: the doc comments must survive, including lines
// ending in a backslash.
TEST(DocText, ModelDocumentsCarryTheDescriptions) {
  const std::string docs = documented_config_models(quendrel::config::CONFIGS_DIR_SRC);
  for (const char* line :
       {"/// Shared configs for all the Filesystem Scanner CLI Applications\n",
        "/// to consult if re-reading them is really necessary.\\\n",
        "/// which may help to reduce both the RAM and CPU required by the scanning process. \\\n",
        "/// If present, will activate the \"accumulator server sink\"\n",
        "/// filesystem scanner -- this is the port where the \"fs-accumulator\" service will bind to\n"}) {
    EXPECT_NE(docs.find(line), std::string::npos) << line;
  }
  // None of the removed constructs may remain, and no run of two blank lines either.
  for (const char* gone : {"//!", "\nimpl ", "\nuse ", "\nmod ", "\n#", "\n\n\n"})
    EXPECT_EQ(docs.find(gone), std::string::npos) << gone;
}

// A marker counts only after a line break, so "# dl:" at the very start is not an entry. Each
// entry runs to the next marker or to the end, so "/a\nb\n" keeps its embedded newlines.
TEST(DeadLetters, PiecesAfterEachMarker) {
  EXPECT_TRUE(dead_letter_paths("{}\n").empty());
  EXPECT_TRUE(dead_letter_paths("# dl:/not/an/entry").empty());
  EXPECT_EQ(dead_letter_paths("cfg\n# dl:C:\\data\\big.bin\n# dl:/a\nb\n"),
            (std::vector<std::string>{"C:\\data\\big.bin", "/a\nb\n"}));
  // The configuration part is the text before the first marker, with the line break before it
  // removed.
  EXPECT_EQ(config_text_before_dead_letters("cfg\n# dl:x\n# dl:y"), "cfg");
}

}  // namespace

/*
 * Instantiates the loader's error variant explicitly here, matching the extern declaration in
 * error.hpp.
 */
#include "config/error.hpp"

template class quendrel::common::VariantError<quendrel::config::LoadingConfig, quendrel::config::SavingConfig,
                                              quendrel::config::UnsupportedConfigFileFormat, quendrel::config::RonError,
                                              quendrel::config::YamlError, quendrel::config::Io>;

#pragma once
// A heap cell with value semantics, for records that hold a value of a type
// that (indirectly) contains the record itself.

#include <memory>
#include <utility>

#include "common/render.hpp"

namespace quendrel::model {

// An owning pointer with value semantics: copies are deep, equality compares
// the held values, and it is never empty unless moved from. It lets a record hold a value of a
// type that (indirectly) contains the record itself.
template <class T> class Box {
 public:
  Box(const T& v) : p_(std::make_unique<T>(v)) {}
  Box(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
  Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
  // A moved-from box may only be destroyed or assigned to.
  Box(Box&& o) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Box& operator=(Box&& o) noexcept = default;
  ~Box() = default;

  const T& operator*() const { return *p_; }
  T& operator*() { return *p_; }
  const T* operator->() const { return p_.get(); }
  T* operator->() { return p_.get(); }

  friend bool operator==(const Box& a, const Box& b) { return *a.p_ == *b.p_; }

  void write_json(common::JsonWriter& w) const { w.value(*p_); }
  void write_text(common::TextWriter& w) const { w.value(*p_); }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace quendrel::model

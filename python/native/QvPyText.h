// Text from the service as Python strings. Names and messages come from other processes
// and need not be UTF-8: what is not becomes U+FFFD instead of failing the callback.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace qvpy {

inline pybind11::str Text(const std::string& text) {
  PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), pybind11::ssize_t(text.size()), "replace");
  if (decoded == nullptr) throw pybind11::error_already_set();
  return pybind11::reinterpret_steal<pybind11::str>(decoded);
}

}  // namespace qvpy

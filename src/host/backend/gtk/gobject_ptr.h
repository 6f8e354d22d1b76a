/*
 * Each deleter wraps its type's GLib release call so a std::unique_ptr frees the value on scope
 * exit; all but GFreeDeleter skip null themselves, and g_free accepts null.
 */
#pragma once
// Owning pointers for GLib objects: one reference, dropped on destruction.
#include <glib-object.h>

#include <memory>

namespace host::gtk {

struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GVariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

}  // namespace host::gtk

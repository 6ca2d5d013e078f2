// Owners of GLib's allocations and references, so that no caller frees one by hand. Any type
// with its own free function fits `Owned`; the common ones have a name.
#pragma once

#include <glib-object.h>

#include <memory>

namespace tavrin::glib {

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};

template <class T, auto Free>
using Owned = std::unique_ptr<T, Deleter<Free>>;

template <class T>
using Object = Owned<T, g_object_unref>;
using Chars = Owned<gchar, g_free>;
using Strv = Owned<gchar*, g_strfreev>;
using Bytes = Owned<GBytes, g_bytes_unref>;
using Variant = Owned<GVariant, g_variant_unref>;
using VariantIter = Owned<GVariantIter, g_variant_iter_free>;
using HashTable = Owned<GHashTable, g_hash_table_unref>;
// A list that borrows its elements.
using List = Owned<GList, g_list_free>;

inline void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }
// A list holding a reference to each of its objects.
using ObjectList = Owned<GList, free_object_list>;

// Owns a floating variant (as the builders and g_variant_new give), sinking it.
inline Variant sink(GVariant* v) { return Variant(v ? g_variant_ref_sink(v) : nullptr); }

// The GError a call fills in through its `GError**` parameter, freed with its owner.
class Error {
 public:
  Error() = default;
  ~Error() { g_clear_error(&error_); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;

  // For the call's parameter; forgets an earlier error first.
  GError** out() {
    g_clear_error(&error_);
    return &error_;
  }
  explicit operator bool() const { return error_ != nullptr; }
  const GError* get() const { return error_; }
  // The message, or `fallback` when the call set none.
  const char* message_or(const char* fallback) const { return error_ ? error_->message : fallback; }

 private:
  GError* error_ = nullptr;
};

}  // namespace tavrin::glib

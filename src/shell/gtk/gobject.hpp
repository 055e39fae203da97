#pragma once
// Owning handles for GLib and GObject values.
#include <memory>

#include <glib-object.h>

namespace brenlo {

// Frees what a handle owns with the library's own function, as the deleter of
// a std::unique_ptr: `std::unique_ptr<GError, FreeWith<g_error_free>>`.
template <auto free_function>
struct FreeWith {
    template <class T>
    void operator()(T* value) const {
        if (value != nullptr) free_function(value);
    }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, FreeWith<g_object_unref>>;

// Takes over a reference the caller already owns.
template <class T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// Takes a reference of its own to an object someone else owns.
template <class T>
GObjectPtr<T> share(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

using GCharPtr = std::unique_ptr<char, FreeWith<g_free>>;
using GStrvPtr = std::unique_ptr<char*, FreeWith<g_strfreev>>;
using GErrorPtr = std::unique_ptr<GError, FreeWith<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, FreeWith<g_bytes_unref>>;
using GVariantPtr = std::unique_ptr<GVariant, FreeWith<g_variant_unref>>;

} // namespace brenlo

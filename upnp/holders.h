// Owners for what the discovery library acquires from C interfaces, so that
// every path out of a function releases it.
#pragma once

#include <glib-object.h>
#include <upnp/ixml.h>

#include <cstdlib>
#include <memory>

template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* p) const {
    Release(p);
  }
};

template <typename T, auto Release>
using Owned = std::unique_ptr<T, ReleaseWith<Release>>;

using MallocText = Owned<char, std::free>;
using IxmlDocument = Owned<IXML_Document, ixmlDocument_free>;
using IxmlNodeList = Owned<IXML_NodeList, ixmlNodeList_free>;
using HashTable = Owned<GHashTable, g_hash_table_unref>;

// One reference to a GObject.
template <typename T>
using GRef = Owned<T, g_object_unref>;

template <typename T>
GRef<T> take_new_reference(T* object) {
  return GRef<T>(static_cast<T*>(g_object_ref(object)));
}

#pragma once
// How WebKit's allocator treats this process's freed memory.

namespace host::gtk {

// Keeps the pages that WebKit's allocator frees in this process, instead of handing them back
// to the system a third of a second later. Answers whether the system's WebKit let it: the
// control is exported by its JavaScriptCore but is no part of its API, so it is looked up, and
// where it is missing nothing changes. Call before the first window is built.
bool keep_webkit_freed_pages();

}  // namespace host::gtk

#pragma once
// How WebKit's allocator treats this process's freed memory.
#include <cstddef>

namespace host::gtk {

// Keeps the pages that WebKit's allocator frees in this process, instead of handing them back
// to the system a third of a second later. Answers whether the system's WebKit let it: the
// control is exported by its JavaScriptCore but is no part of its API, so it is looked up, and
// where it is missing nothing changes. Call before the first window is built.
bool keep_webkit_freed_pages();

// Answers at most this long keep the pages their script strings leave behind: every ordinary
// journal's answer (fifty years are some 2 MiB) is made again on them by the next press.
inline constexpr std::size_t kKeptAnswerBytes = 8u << 20;

// Called after an answer of `bytes` went to a page. After one longer than kKeptAnswerBytes (rows
// of huge notes written by another program), every freed page is handed back a moment later,
// once the answer's string is gone, so what is kept never exceeds what ordinary answers reuse.
// Main thread.
void after_answer(std::size_t bytes);

// Called once a window's web view is gone. Everything WebKit kept for that view in this process
// is free then, and nothing reuses it soon (a press's answer reuses what the last answer left);
// kept, it only ever added up, some 20 KiB for each window opened and closed. So every freed
// page is handed back a moment later. Main thread.
void after_view_closed();

}  // namespace host::gtk

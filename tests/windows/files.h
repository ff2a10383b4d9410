// The files of a case's run: a fresh folder, the files the case writes into
// it and those the run leaves there, read back byte for byte.
#ifndef QUORVANTA_TESTS_WINDOWS_FILES_H_
#define QUORVANTA_TESTS_WINDOWS_FILES_H_

#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "e2e.h"

namespace e2e {

// The longest path a case builds, in UTF-16 code units.
constexpr size_t kMaxPath = 1024;

// Appends the NUL-terminated from to the text in to[0, capacity); returns
// false, leaving to NUL-terminated, where it does not fit.
bool append(wchar_t* to, size_t capacity, const wchar_t* from);

// A folder of one run.
struct Folder {
  wchar_t path[kMaxPath];
};

// Stores in path the name in folder; returns false where it does not fit.
bool path_in(const Folder& folder, const wchar_t* name,
             wchar_t (&path)[kMaxPath]);

// Removes the folder at path and all it holds, read-only files included.
void remove_tree(const wchar_t* path);

// Makes the folder at path anew, empty; returns false where it cannot.
bool make_empty_folder(const wchar_t* path);

// Writes bytes into the file name in folder, replacing it; fails the case
// where it cannot.
void write_bytes(const Folder& folder, const wchar_t* name, Text bytes);

// Returns what the file name in folder holds, its first kMaxBytes; exists is
// false where there is no file of that name to read (none, or a folder).
Bytes read_bytes(const Folder& folder, const wchar_t* name);

// Whether folder holds something of that name, and whether a folder.
bool exists(const Folder& folder, const wchar_t* name);
bool is_folder(const Folder& folder, const wchar_t* name);

}  // namespace e2e

#endif  // QUORVANTA_TESTS_WINDOWS_FILES_H_

// The files of a case's run, through KERNEL32's UTF-16 calls, so that a
// path may hold any character.
#include "files.h"

namespace e2e {

bool append(wchar_t* to, size_t capacity, const wchar_t* from) {
  size_t at = length_of(to);
  while (*from != L'\0') {
    if (at + 1 >= capacity) {
      to[at] = L'\0';
      return false;
    }
    to[at++] = *from++;
  }
  to[at] = L'\0';
  return true;
}

bool path_in(const Folder& folder, const wchar_t* name,
             wchar_t (&path)[kMaxPath]) {
  path[0] = L'\0';
  return append(path, kMaxPath, folder.path) && append(path, kMaxPath, L"\\") &&
         append(path, kMaxPath, name);
}

void remove_tree(const wchar_t* path) {
  wchar_t pattern[kMaxPath] = L"";
  if (!append(pattern, kMaxPath, path) || !append(pattern, kMaxPath, L"\\*")) {
    return;
  }
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(pattern, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const wchar_t* name = found.cFileName;
      if ((name[0] == L'.' && name[1] == L'\0') ||
          (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0')) {
        continue;
      }
      wchar_t child[kMaxPath] = L"";
      if (!append(child, kMaxPath, path) || !append(child, kMaxPath, L"\\") ||
          !append(child, kMaxPath, name)) {
        continue;
      }
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(child);
      } else {
        SetFileAttributesW(child, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path);
}

bool make_empty_folder(const wchar_t* path) {
  remove_tree(path);
  return CreateDirectoryW(path, /*lpSecurityAttributes=*/nullptr);
}

void write_bytes(const Folder& folder, const wchar_t* name, Text bytes) {
  wchar_t path[kMaxPath];
  DWORD written = 0;
  const HANDLE file =
      path_in(folder, name, path)
          ? CreateFileW(path, GENERIC_WRITE, /*dwShareMode=*/0,
                        /*lpSecurityAttributes=*/nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, /*hTemplateFile=*/nullptr)
          : INVALID_HANDLE_VALUE;
  const bool written_whole =
      file != INVALID_HANDLE_VALUE &&
      WriteFile(file, bytes.data, static_cast<DWORD>(bytes.size), &written,
                /*lpOverlapped=*/nullptr) &&
      written == bytes.size;
  if (file == INVALID_HANDLE_VALUE || !CloseHandle(file) || !written_whole) {
    fail("cannot write a file of the case", nullptr, nullptr);
  }
}

Bytes read_bytes(const Folder& folder, const wchar_t* name) {
  Bytes bytes;
  bytes.exists = false;
  bytes.size = 0;
  wchar_t path[kMaxPath];
  if (!path_in(folder, name, path)) return bytes;
  const HANDLE file = CreateFileW(
      path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
      /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
      /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  DWORD got = 0;
  if (ReadFile(file, bytes.data, static_cast<DWORD>(kMaxBytes), &got,
               /*lpOverlapped=*/nullptr)) {
    bytes.exists = true;
    bytes.size = got;
  }
  CloseHandle(file);
  return bytes;
}

namespace {

DWORD attributes_of(const Folder& folder, const wchar_t* name) {
  wchar_t path[kMaxPath];
  return path_in(folder, name, path) ? GetFileAttributesW(path)
                                     : INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool exists(const Folder& folder, const wchar_t* name) {
  return attributes_of(folder, name) != INVALID_FILE_ATTRIBUTES;
}

bool is_folder(const Folder& folder, const wchar_t* name) {
  const DWORD attributes = attributes_of(folder, name);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace e2e

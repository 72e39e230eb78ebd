// The file layer on Windows: wide-character names, handles, and MoveFileExW
// for publishing an output whole.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/base/file_io.hpp"
#include "core/platform/system.hpp"

namespace zuclass {

namespace {

HANDLE handle_of(std::intptr_t handle) noexcept { return reinterpret_cast<HANDLE>(handle); }

// A name in the file system's encoding (UTF-8, lone surrogates in their
// three-byte form) as the system's UTF-16. Bytes that are no such encoding
// stand for themselves, as code points U+0080 to U+00FF; such a name then
// simply does not exist.
std::wstring wide(const std::string& path) {
    std::wstring out;
    out.reserve(path.size());
    const auto* p = reinterpret_cast<const unsigned char*>(path.data());
    const auto* end = p + path.size();
    while (p < end) {
        const unsigned char lead = *p;
        int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        std::uint32_t code = extra == 0 ? lead : extra == 1 ? lead & 0x1Fu : extra == 2 ? lead & 0x0Fu : lead & 0x07u;
        bool valid = extra >= 0 && end - p > extra;
        for (int i = 1; valid && i <= extra; ++i) {
            valid = (p[i] & 0xC0) == 0x80;
            code = (code << 6) | (p[i] & 0x3Fu);
        }
        if (!valid || code > 0x10FFFF) {
            out.push_back(static_cast<wchar_t>(lead));
            ++p;
            continue;
        }
        p += extra + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(code));
        }
    }
    return out;
}

std::string narrow(const wchar_t* text, int length) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

ErrorKind kind_of(DWORD code) noexcept {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH: return ErrorKind::NotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return ErrorKind::PermissionDenied;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return ErrorKind::AlreadyExists;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return ErrorKind::BrokenPipe;
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY: return ErrorKind::InvalidFilename;
        case ERROR_OPERATION_ABORTED: return ErrorKind::Interrupted;
        default: return ErrorKind::Other;
    }
}

// "{description} (os error {code})", as for errno values elsewhere.
IoError system_error(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string description = length > 0 ? narrow(text, static_cast<int>(length)) : "Unknown error";
    if (text != nullptr) ::LocalFree(text);
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r' ||
                                     description.back() == ' ' || description.back() == '.'))
        description.pop_back();
    return IoError(kind_of(code), description + " (os error " + std::to_string(code) + ")");
}

IoError last_error() { return system_error(::GetLastError()); }

// Reads and writes are made in pieces a DWORD can count.
constexpr DWORD kMaxPiece = 1u << 30;

}  // namespace

// ------------------------------------------------------------------ File

Result<File> File::open(const std::string& path, Mode mode) {
    const std::wstring name = wide(path);
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (mode == Mode::Read) flags |= FILE_FLAG_SEQUENTIAL_SCAN;
    if (mode != Mode::Read) access = GENERIC_WRITE;
    if (mode == Mode::CreateNew) disposition = CREATE_NEW;
    // Others may read, write, rename or delete the file meanwhile, as on
    // POSIX systems.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = ::CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    File file(reinterpret_cast<std::intptr_t>(handle));
    if (mode == Mode::Rewrite && ::GetFileType(handle) == FILE_TYPE_DISK && !::SetEndOfFile(handle))
        return last_error();
    return file;
}

void File::release() noexcept {
    if (handle_ != kNoHandle) ::CloseHandle(handle_of(std::exchange(handle_, kNoHandle)));
}

Result<std::size_t> File::read(void* buffer, std::size_t size) {
    DWORD got = 0;
    if (::ReadFile(handle_of(handle_), buffer, static_cast<DWORD>(std::min<std::size_t>(size, kMaxPiece)), &got,
                   nullptr))
        return static_cast<std::size_t>(got);
    const DWORD code = ::GetLastError();
    // The writer of a pipe closing its end is the end of the file.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return std::size_t{0};
    return system_error(code);
}

Status File::write_all(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD put = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kMaxPiece));
        if (!::WriteFile(handle_of(handle_), bytes.data() + done, piece, &put, nullptr)) return last_error();
        if (put == 0) return IoError(ErrorKind::WriteZero, "failed to write whole buffer");
        done += put;
    }
    return ok_status();
}

std::optional<std::uint64_t> File::regular_size() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle_of(handle_)) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(handle_of(handle_), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

Status File::close() {
    if (!::CloseHandle(handle_of(std::exchange(handle_, kNoHandle)))) return last_error();
    return ok_status();
}

// ---------------------------------------------------------------- paths

namespace platform {

PathKind path_kind(const std::string& path) noexcept {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    try {
        if (!::GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return PathKind::Missing;
    } catch (...) {
        return PathKind::Missing;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Directory;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::Other;
    return PathKind::Regular;
}

std::size_t name_start(std::string_view path) noexcept {
    const auto separator = path.find_last_of("/\\:");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

// Symbolic links are rare on Windows and need privileges to make; the
// rename below replaces a link itself, so the name is taken as it is.
std::string final_target(const std::string& path) { return path; }

Status rename_file(const std::string& from, const std::string& to, bool replace) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is
    // taken, in the same step that would take it.
    const DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (!::MoveFileExW(wide(from).c_str(), wide(to).c_str(), flags)) return last_error();
    return ok_status();
}

void remove_file(const std::string& path) noexcept {
    try {
        ::DeleteFileW(wide(path).c_str());
    } catch (...) {
    }
}

std::uint64_t process_id() noexcept { return ::GetCurrentProcessId(); }

std::string describe_errno(int err) {
    char buffer[256] = {};
    if (::strerror_s(buffer, sizeof buffer, err) != 0) return "Unknown error";
    return buffer;
}

}  // namespace platform

}  // namespace zuclass

#endif

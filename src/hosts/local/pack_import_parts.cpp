/*
 * Helpers the import phases share: throwing a refusal, preparing names for messages, and making or
 * naming folders. The refusals end in one throw of Refusal, so callers need no error return.
 * Cutting text for a message relies on the UTF-8 check, which safe_folder_name uses too.
 */
#include "hosts/local/pack_import_parts.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <system_error>

#include "hosts/local/atomic_file.hpp"

namespace hosts::local {
namespace pack_import {

namespace fs = std::filesystem;

[[noreturn]] void refuse(const std::string& reason, platform::FailureKind kind) {
    throw Refusal(reason, kind);
}

[[noreturn]] void refuse(const std::string& reason, int error) { refuse(reason, failure_kind(error)); }

std::string quoted(const std::string& name) { return "\xE2\x80\x9C" + name + "\xE2\x80\x9D"; }

std::string lower(std::string s) {
    // Without the unsigned char cast, a UTF-8 byte could reach tolower as a negative int, which is
    // undefined.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The caller must pass i below s.size(), as the lead byte is read unchecked.
std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    if (lead < 0x80) return 1;
    // 0xc0 and 0xc1 could only begin over-long forms, so two-byte leads start at 0xc2.
    if (lead >= 0xc2 && lead <= 0xdf) n = 2;
    else if (lead >= 0xe0 && lead <= 0xef) n = 3;
    else if (lead >= 0xf0 && lead <= 0xf4) n = 4;
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return 0;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90) ||
        (lead == 0xf4 && second > 0x8f))
        return 0;  // over-long forms, surrogates, past U+10FFFF
    return n;
}

std::string shown(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t end = 0;
    while (end < text.size()) {
        // An invalid byte counts as one, so the loop still advances.
        const std::size_t n = std::max<std::size_t>(utf8_length(text, end), 1);
        // With limit 100 and a three-byte letter at offset 99, 99 + 3 exceeds 100, so the cut
        // falls at 99; the ellipsis then adds three bytes beyond the limit.
        if (end + n > limit) break;
        end += n;
    }
    return std::string(text.substr(0, end)) + "\xE2\x80\xA6";
}

namespace {

std::string random_suffix() {
    // One generator per thread, so concurrent imports need no lock here.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

}  // namespace

void make_folders(const fs::path& folder, const std::function<std::string()>& what) {
    std::error_code ec;
    // ENOENT: a folder on the way removed meanwhile by another import that
    // had made it and was refused; made again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        ec.clear();
        fs::create_directories(folder, ec);
        // Success and every other error end the retries at once; a tenth ENOENT falls through to
        // the refusal.
        if (ec != std::errc::no_such_file_or_directory) break;
    }
    if (ec) refuse("cannot create " + what() + ": " + ec.message(), ec.value());
}

std::string own_name(std::string_view kind, const std::string& tail) {
    return std::string(kind) + std::to_string(::getpid()) + "-" + random_suffix() + tail;
}

}  // namespace pack_import

}  // namespace hosts::local

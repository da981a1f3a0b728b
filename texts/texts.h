// The texts that movra writes and movra-many reads: the console lines that
// tell how a run ended, the heads of the report, the prefixes of standard
// error, and how names and texts are shown in them. Both programs include
// this one home, so that the runner's judgement cannot drift from what movra
// prints.
#pragma once

#include <cstddef>
#include <string>

// ------------------------------------------------------------------ console

// The file messages of the console. movra prints "\n" FILE_HEAD name
// CLOSED_TAIL for each file it closes; a run finished exactly when its
// console's last line is OUTPUT_CLOSED_LINE.
inline constexpr char FILE_HEAD[] = " File: ";
inline constexpr char CLOSED_TAIL[] = " closed.";
inline constexpr char OUTPUT_NAME[] = "a.out";
inline const std::string OUTPUT_CLOSED_LINE = std::string(FILE_HEAD) + OUTPUT_NAME + CLOSED_TAIL;

// The lines that say "a.out" was not written whole: after a failed close,
// and after a sample line that could not be written.
inline constexpr char FAILED_WRITE_HEAD[] = " Failed to write file";
inline constexpr char STRING_LENGTH_ERROR[] = " string length error";

// The report of the first pass, each head followed by its value.
inline constexpr char TOTAL_SAMPLES_HEAD[] = "     total samples=";
inline constexpr char DOMAIN_SAMPLES_HEAD[] = " samples in domain=";
inline constexpr char MEAN_HEAD[] = "  ave=";

// ------------------------------------------------------------------ standard error

// Every line movra writes on standard error begins with one of these: a
// failure, or a warning for a run that goes on.
inline constexpr char COMPLAINT_PREFIX[] = "movra: ";
inline constexpr char WARNING_PREFIX[] = "movra: warning: ";

// ------------------------------------------------------------------ shown texts

// How a text is shown in a message. Every style escapes control bytes (\n,
// \t, \xNN), so that the text stays on its line and no text can forge a
// line of its own.
// - name: every other byte kept (the bytes of UTF-8, the backslashes of a
//   Windows path), as movra's console and messages show names;
// - quoted: a text between double quotes: '"' and '\' escaped too, and
//   every byte outside printable ASCII, so that any byte of a file shows;
// - field: a field of movra-many's messages, list, summary and journal,
//   from which the bytes come back exactly (unshownField): '\' written
//   "\\", a '"' that begins the field "\x22" (so that no field opens a
//   quoted field of a CSV reader), and every byte that is not part of
//   well-formed UTF-8 as \xNN, so that the text is valid UTF-8.
enum class Shown { name, quoted, field };

// The `length` bytes of `text` as `style` shows them, in `storage`.
const char* shownText(const char* text, std::size_t length, Shown style, std::string& storage);

// A name as it is shown; copied into `storage` only when it holds a control
// byte.
const char* shownText(const char* text, std::string& storage);

// A text in the field style.
std::string shownField(const char* text, std::size_t length);
inline std::string shownField(const std::string& text) {
    return shownField(text.data(), text.size());
}

// The bytes of a field-style text: "\\", "\t", "\n" and "\xNN" stand for
// their bytes, every other byte for itself. False, with `out` unchanged,
// for a backslash that begins none of these.
bool unshownField(const std::string& text, std::string& out);

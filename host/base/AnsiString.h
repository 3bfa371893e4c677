// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Texts of the program are 8-bit byte strings in the system code page (UTF-8 on
// this host). They keep the bytes a file system returned, so every name survives
// the views and the saved files unchanged.
//
// A text behaves as a std::string, with one difference in how it is kept: a
// text made by appending to a long one shares the long one's bytes instead of
// copying them. A chain of texts, each made by appending a few bytes to the one
// before, so keeps only the appended bytes of each: its memory grows with the
// chain's length, not with its square. The shared bytes are copied into one
// piece the first time the text is read; none of this is visible to a caller.
// Not for use from more than one thread at a time, reads included.
class AnsiString {
 public:
  static constexpr size_t npos = std::string::npos;
  using value_type = char;
  using size_type = size_t;

  AnsiString() = default;
  AnsiString(const char* text) : tail_(text) {}
  AnsiString(const std::string& text) : tail_(text) {}
  AnsiString(std::string&& text) : tail_(std::move(text)) {}
  explicit AnsiString(std::string_view text) : tail_(text) {}
  AnsiString(size_t count, char c) : tail_(count, c) {}
  AnsiString(const AnsiString&) = default;
  // Leaves other empty. Never fails.
  AnsiString(AnsiString&& other) noexcept;
  // Both let the old text's bytes go as the destructor does, and the move
  // leaves other empty. The copy throws std::bad_alloc and then changes nothing.
  AnsiString& operator=(const AnsiString& other);
  AnsiString& operator=(AnsiString&& other) noexcept;
  ~AnsiString();

  // Reading: the text in one piece.
  operator const std::string&() const { return Flat(); }
  operator std::string_view() const { return Flat(); }
  const char* data() const { return Flat().data(); }
  const char* c_str() const { return Flat().c_str(); }
  size_t size() const { return shared_ + tail_.size(); }
  bool empty() const { return size() == 0; }
  char operator[](size_t i) const { return Flat()[i]; }
  char back() const { return tail_.empty() ? Flat().back() : tail_.back(); }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  AnsiString substr(size_t pos = 0, size_t count = npos) const { return Flat().substr(pos, count); }
  size_t find(std::string_view s, size_t pos = 0) const { return Flat().find(s, pos); }
  size_t find(char c, size_t pos = 0) const { return Flat().find(c, pos); }
  size_t rfind(std::string_view s, size_t pos = npos) const { return Flat().rfind(s, pos); }
  size_t rfind(char c, size_t pos = npos) const { return Flat().rfind(c, pos); }
  int compare(std::string_view s) const { return std::string_view(Flat()).compare(s); }
  int compare(size_t pos, size_t count, std::string_view s) const {
    return Flat().compare(pos, count, s);
  }
  bool starts_with(std::string_view s) const { return std::string_view(Flat()).starts_with(s); }
  // Reads only the last bytes, however the text is kept.
  bool ends_with(std::string_view s) const;
  // When this text was made by appending, in at most three steps, to base while
  // base was length bytes long, returns the bytes appended; nothing when how
  // the two texts were made does not tell (compare their bytes then). Reads no
  // shared byte: it costs what the appended bytes cost, however long the texts.
  std::optional<std::string> AppendedTo(const AnsiString& base, size_t length) const;

  // Changing: the text is first made a piece of its own.
  AnsiString& operator+=(std::string_view s) { return append(s); }
  AnsiString& operator+=(const AnsiString& s) { return append(std::string_view(s)); }
  AnsiString& operator+=(const char* s) { return append(std::string_view(s)); }
  AnsiString& operator+=(const std::string& s) { return append(std::string_view(s)); }
  AnsiString& operator+=(char c) {
    tail_ += c;
    return *this;
  }
  // Appending keeps shared bytes shared: it only grows the text's own tail.
  AnsiString& append(std::string_view s) {
    tail_.append(s);
    return *this;
  }
  AnsiString& append(const std::string& s) { return append(std::string_view(s)); }
  AnsiString& append(const AnsiString& s) { return append(std::string_view(s)); }
  void push_back(char c) { tail_.push_back(c); }
  void pop_back() { Own().pop_back(); }
  AnsiString& assign(std::string_view s) {
    Drop();
    tail_.assign(s);
    return *this;
  }
  AnsiString& assign(size_t count, char c) {
    Drop();
    tail_.assign(count, c);
    return *this;
  }
  AnsiString& assign(const std::string& s) { return assign(std::string_view(s)); }
  AnsiString& assign(const AnsiString& s) { return *this = s; }
  void reserve(size_t capacity) { Own().reserve(capacity); }
  AnsiString& erase(size_t pos = 0, size_t count = npos) {
    Own().erase(pos, count);
    return *this;
  }
  void clear() {
    Drop();
    tail_.clear();
  }

  friend AnsiString operator+(const AnsiString& a, std::string_view b);
  friend AnsiString operator+(AnsiString&& a, std::string_view b) { return std::move(a.append(b)); }

 private:
  struct Head;

  // Most texts are one piece already: that costs no call.
  const std::string& Flat() const { return head_ ? Flatten() : tail_; }
  const std::string& Flatten() const;
  // The text in one piece of its own, to be changed.
  std::string& Own();
  // Forgets the shared bytes, keeping the tail alone.
  void Drop() {
    if (head_)
      DropHead();
    shared_ = 0;
  }
  void DropHead();
  // The whole text as a shared head, which the text itself then uses too.
  std::shared_ptr<const Head> Share() const;

  // The text is the shared head's text (shared_ bytes) followed by tail_.
  mutable std::shared_ptr<const Head> head_;
  mutable size_t shared_ = 0;
  mutable std::string tail_;
};

inline AnsiString operator+(const AnsiString& a, const AnsiString& b) {
  return a + std::string_view(b);
}
inline AnsiString operator+(const AnsiString& a, const char* b) {
  return a + std::string_view(b);
}
inline AnsiString operator+(const AnsiString& a, const std::string& b) {
  return a + std::string_view(b);
}
inline AnsiString operator+(AnsiString&& a, const AnsiString& b) {
  return std::move(a) + std::string_view(b);
}
inline AnsiString operator+(AnsiString&& a, const char* b) {
  return std::move(a) + std::string_view(b);
}
inline AnsiString operator+(AnsiString&& a, const std::string& b) {
  return std::move(a) + std::string_view(b);
}
inline AnsiString operator+(const AnsiString& a, char b) {
  return a + std::string_view(&b, 1);
}
inline AnsiString operator+(AnsiString&& a, char b) {
  return std::move(a) + std::string_view(&b, 1);
}
inline AnsiString operator+(std::string_view a, const AnsiString& b) {
  AnsiString out(a);
  return out += b;
}
inline AnsiString operator+(const char* a, const AnsiString& b) {
  return std::string_view(a) + b;
}
inline AnsiString operator+(const std::string& a, const AnsiString& b) {
  return std::string_view(a) + b;
}

inline bool operator==(const AnsiString& a, const AnsiString& b) {
  return a.size() == b.size() && std::string_view(a) == std::string_view(b);
}
inline bool operator==(const AnsiString& a, const char* b) {
  return std::string_view(a) == b;
}
inline bool operator==(const AnsiString& a, const std::string& b) {
  return std::string_view(a) == b;
}
inline bool operator==(const AnsiString& a, std::string_view b) {
  return std::string_view(a) == b;
}
inline bool operator<(const AnsiString& a, const AnsiString& b) {
  return std::string_view(a) < std::string_view(b);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/base/AnsiString.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {
// Shorter texts are copied: sharing pays only where copies would add up.
constexpr size_t kShareFrom = 256;
}  // namespace

// An immutable piece of text: its head's text followed by tail, size bytes.
struct AnsiString::Head {
  std::shared_ptr<const Head> head;
  std::string tail;
  size_t size = 0;
};

AnsiString::AnsiString(AnsiString&& other) noexcept
    : head_(std::move(other.head_)),
      shared_(std::exchange(other.shared_, 0)),
      tail_(std::move(other.tail_)) {
  other.tail_.clear();
}

AnsiString& AnsiString::operator=(const AnsiString& other) {
  if (this != &other)
    *this = AnsiString(other);
  return *this;
}

AnsiString& AnsiString::operator=(AnsiString&& other) noexcept {
  if (this != &other) {
    Drop();
    head_ = std::move(other.head_);
    shared_ = std::exchange(other.shared_, 0);
    tail_ = std::move(other.tail_);
    other.tail_.clear();
  }
  return *this;
}

AnsiString::~AnsiString() {
  Drop();
}

// Lets the head go one link at a time: a long chain whose last holder this was
// must not be freed by a recursion as deep as the chain.
void AnsiString::DropHead() {
  std::shared_ptr<const Head> head = std::move(head_);
  while (head && head.use_count() == 1) {
    std::shared_ptr<const Head> next = head->head;
    head.reset();
    head = std::move(next);
  }
}

const std::string& AnsiString::Flatten() const {
  if (tail_.empty() && !head_->head)
    return head_->tail;
  std::vector<const std::string*> pieces;
  for (const Head* h = head_.get(); h; h = h->head.get())
    pieces.push_back(&h->tail);
  std::string flat;
  flat.reserve(size());
  for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece)
    flat += **piece;
  flat += tail_;
  tail_ = std::move(flat);
  const_cast<AnsiString*>(this)->Drop();
  return tail_;
}

std::string& AnsiString::Own() {
  if (head_) {
    std::string own = Flat();
    Drop();
    tail_ = std::move(own);
  }
  return tail_;
}

std::shared_ptr<const AnsiString::Head> AnsiString::Share() const {
  if (head_ && tail_.empty())
    return head_;
  const size_t total = size();
  head_ = std::make_shared<const Head>(Head{std::move(head_), std::move(tail_), total});
  tail_.clear();
  shared_ = total;
  return head_;
}

bool AnsiString::ends_with(std::string_view s) const {
  if (s.size() > size())
    return false;
  std::string_view piece = tail_;
  const Head* next = head_.get();
  while (!s.empty()) {
    const size_t n = std::min(piece.size(), s.size());
    if (piece.substr(piece.size() - n) != s.substr(s.size() - n))
      return false;
    s.remove_suffix(n);
    if (s.empty() || !next)
      break;
    piece = next->tail;
    next = next->head.get();
  }
  return s.empty();
}

std::optional<std::string> AnsiString::AppendedTo(const AnsiString& base, size_t length) const {
  if (!base.head_ || base.shared_ != length)
    return std::nullopt;
  // The tail and two heads up: a text three appends from its base, and no
  // farther, which bounds the cost.
  std::string appended = tail_;
  const Head* h = head_.get();
  for (int step = 0; h && step < 2; ++step, h = h->head.get()) {
    if (h == base.head_.get())
      return appended;
    appended.insert(0, h->tail);
  }
  if (h == base.head_.get())
    return appended;
  return std::nullopt;
}

AnsiString operator+(const AnsiString& a, std::string_view b) {
  AnsiString out;
  if (a.size() < kShareFrom) {
    out.tail_.reserve(a.size() + b.size());
    out.tail_.append(std::string_view(a)).append(b);
    return out;
  }
  out.head_ = a.Share();
  out.shared_ = a.size();
  out.tail_.assign(b);
  return out;
}

/*
 * Routes each answer either into the reply of the call that asked for it or onto the stream of its
 * page load, and copies events to the streams of matching windows. Streams are kept by token, and
 * that token together with the window decides whether a late answer still has a destination.
 * Answers that cannot be returned directly pass through the post function, so the stream map is
 * touched on the owning thread only. Frames are queued before the stream's wake function runs.
 */
#include "platform/page_delivery.hpp"

#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace ovix::platform {

namespace {

// JSON text holds a raw line feed only as white space between tokens: a space stands in for it.
void append_line(FrameQueue& q, std::string_view text) {
  while (!text.empty()) {
    const void* lf = std::memchr(text.data(), '\n', text.size());
    if (!lf) {
      q.append(text);
      return;
    }
    std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
    q.append(text.substr(0, n));
    q.append(" ");
    text.remove_prefix(n + 1);
  }
}

void append_answer(FrameQueue& q, double id, std::string_view envelope) {
  char head[40] = {'a'};
  // The end bound holds back one byte of `head` for the space that follows the number.
  char* end = std::to_chars(head + 1, head + sizeof head - 1, id).ptr;  // the shortest form: "7", "2.5"
  *end++ = ' ';
  q.append(std::string_view(head, static_cast<std::size_t>(end - head)));
  append_line(q, envelope);
  q.append("\n");
}

void append_event(FrameQueue& q, std::string_view name, std::string_view payload) {
  q.append("e");
  q.append(name);
  q.append(" ");
  append_line(q, payload);
  q.append("\n");
}

}  // namespace

PageDelivery::PageDelivery(Bridge& bridge, Post post, Posted posted)
    : bridge_(bridge), post_(std::move(post)), posted_(std::move(posted)) {}

std::string PageDelivery::open(const std::string& window, Wake wake) {
  std::string token = std::to_string(next_token_++);
  auto s = std::make_unique<Stream>();
  s->window = window;
  s->wake = std::move(wake);
  // Queued before the stream can be found by token, so no answer or event can precede the
  // handshake.
  s->frames.append("h" + token + "\n");
  streams_[token] = std::move(s);
  return token;
}

FrameQueue* PageDelivery::queue(const std::string& token) {
  auto it = streams_.find(token);
  return it == streams_.end() ? nullptr : &it->second->frames;
}

void PageDelivery::close(const std::string& token) {
  streams_.erase(token);
}

std::string PageDelivery::call(const PageMessage& message, const Caller& caller, const std::string& token) {
  // An answer given before the bridge returns may travel in the reply; any other is posted.
  struct Within {
    std::mutex mu;
    bool open = true;
    std::optional<std::pair<double, std::string>> answer;
  };
  // Shared with the callback, which may run after this call has returned or on another thread.
  auto within = std::make_shared<Within>();
  const auto owner = std::this_thread::get_id();
  bridge_.receive(message, caller,
                  [this, within, owner, token, window = caller.window](double id, std::string envelope) {
                    {
                      std::lock_guard lock(within->mu);
                      // An answer from another thread is posted even while the call is still open,
                      // so `answer` is filled on the owning thread only.
                      if (within->open && std::this_thread::get_id() == owner) {
                        within->answer.emplace(id, std::move(envelope));
                        return;
                      }
                    }
                    post_([this, token, window, id, envelope = std::move(envelope)]() mutable {
                      answer_later(token, window, id, std::move(envelope));
                    });
                  });
  std::optional<std::pair<double, std::string>> now;
  {
    std::lock_guard lock(within->mu);
    // From here on, a late answer takes the posted path instead of landing where nobody would read
    // it.
    within->open = false;
    now = std::move(within->answer);
  }
  if (!now) return std::string(kAnswerOnStream);
  // Looked up after the bridge has run, since the stream may have ended meanwhile.
  Stream* s = find(token, caller.window);
  if (!s) return std::move(now->second);  // the reply is the only way to this page
  // The reply may not overtake what is on its way to the page: frames still queued, events posted.
  const bool posted = posted_ && posted_();
  // An envelope of exactly 65536 bytes still fits the reply; one byte more goes to the stream.
  if (now->second.size() <= kReplyLimit && s->frames.size() == 0 && !posted) return std::move(now->second);
  // Work already posted may hold earlier events, so the answer queues up behind it. Otherwise it
  // can join the frames directly.
  if (posted) {
    post_([this, token, window = caller.window, now = std::move(*now)]() mutable {
      answer_later(token, window, now.first, std::move(now.second));
    });
  } else {
    append_answer(s->frames, now->first, now->second);
    wake(token);
  }
  return std::string(kAnswerOnStream);
}

void PageDelivery::event(std::string_view name, std::string_view payload,
                         const std::function<bool(const std::string& window)>& shows_our_page) {
  // Waking is put off until the loop is done, because a reader may close its stream and so
  // invalidate the iterator. Tokens are kept rather than pointers: if waking "1" closes "2",
  // wake("2") finds nothing and returns.
  std::vector<std::string> woken;
  for (auto& [token, s] : streams_) {
    if (!shows_our_page(s->window)) continue;
    append_event(s->frames, name, payload);
    woken.push_back(token);
  }
  for (const auto& token : woken) wake(token);
}

void PageDelivery::answer_later(const std::string& token, const std::string& window, double id,
                                std::string envelope) {
  Stream* s = find(token, window);
  if (!s) return;  // that page load is gone
  append_answer(s->frames, id, envelope);
  envelope = std::string();  // the text is in the stream's blocks now
  wake(token);
}

PageDelivery::Stream* PageDelivery::find(const std::string& token, const std::string& window) {
  auto it = streams_.find(token);
  // A token presented from a different window counts as unknown, so one window cannot draw answers
  // onto another's stream.
  if (it == streams_.end() || it->second->window != window) return nullptr;
  return it->second.get();
}

void PageDelivery::wake(const std::string& token) {
  auto it = streams_.find(token);
  if (it == streams_.end() || !it->second->wake) return;
  Wake wake = it->second->wake;  // a reader may end the stream from inside
  wake();
}

}  // namespace ovix::platform

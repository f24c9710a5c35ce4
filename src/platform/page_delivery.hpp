#pragma once
// How answers and events reach a page. Each page load opens one endless stream from the shell at
// its start and reads it line by line; a call is a script message whose reply carries its answer
// when the answer is small, given within the call and due before anything the stream still holds.
// Every other answer, and every event, is a frame on the stream. The shell supplies the transport
// (the stream's bytes to the engine, the message's reply) and nothing else.
//
// Frames, one a line (JSON text holds no raw line feed):
//   h<token>           first on each stream: the page load's token, which its calls carry
//   a<id> <envelope>   the answer to that page load's call `id`
//   e<name> <payload>  an event (the contract's names hold no space)
//
// A page load's calls are numbered from 1 again after a reload; the token keeps an answer owed to
// a page that is gone from reaching the next one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/bridge.hpp"
#include "platform/frame_queue.hpp"

namespace ovix::platform {

// The path of our scheme the shell client opens the stream at (client_script.hpp).
inline constexpr std::string_view kStreamPath = "/__bridge/stream";
// The reply that tells the page its answer follows on the stream.
inline constexpr std::string_view kAnswerOnStream = "~";
// Answers up to this size may travel in the message's reply.
inline constexpr std::size_t kReplyLimit = 64 * 1024;

// Owned by one thread (the shell's main loop): every member is called there.
class PageDelivery {
 public:
  // Runs work on the owning thread later, in order (an answer given on another thread goes through
  // it, as the shell's events do).
  using Post = std::function<void(std::function<void()>)>;
  // Whether work posted earlier still waits to run: an answer may not overtake an event emitted
  // before it.
  using Posted = std::function<bool()>;
  // The stream has frames to read, or has ended (its queue is gone).
  using Wake = std::function<void()>;

  PageDelivery(Bridge& bridge, Post post, Posted posted);

  // ---- Streams

  // A new stream for a page load in `window`, its handshake already queued; answers its token.
  std::string open(const std::string& window, Wake wake);
  // The stream's unread frames; null once it has ended.
  FrameQueue* queue(const std::string& token);
  // The stream has ended: its frames and the answers it still owes are dropped.
  void close(const std::string& token);
  // Streams open now.
  std::size_t streams() const { return streams_.size(); }

  // ---- Calls and events

  // One call from the page load `token` (empty when the page sent none). Hands it to the bridge
  // and answers what the message's reply carries: the envelope, or kAnswerOnStream when the
  // answer comes as a frame. Only the page that called gets the answer. The reply carries it when it
  // came within the call, is at most kReplyLimit, and neither the stream nor the posted work holds
  // anything for the page.
  std::string call(const PageMessage& message, const Caller& caller, const std::string& token);
  // To every stream of a window that `shows_our_page`.
  void event(std::string_view name, std::string_view payload,
             const std::function<bool(const std::string& window)>& shows_our_page);

 private:
  struct Stream {
    std::string window;
    FrameQueue frames;
    Wake wake;
  };

  // Queues an answer given after the call returned, if its page load is still there.
  void answer_later(const std::string& token, const std::string& window, double id, std::string envelope);
  Stream* find(const std::string& token, const std::string& window);
  void wake(const std::string& token);

  Bridge& bridge_;
  Post post_;
  Posted posted_;
  std::uint64_t next_token_ = 1;
  std::map<std::string, std::unique_ptr<Stream>> streams_;
};

}  // namespace ovix::platform

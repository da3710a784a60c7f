// engine_probe: a scriptable client of the engine for the process tests. It runs as the main
// executable of a test host bundle, so the engine judges it like an app: reads one command per
// line on stdin and answers each with one line on stdout.
//
//   warmup                          info <model>|<verified>|<provider>|<threads>|<commit>|<tag>|<footprint>
//   transcribe <wav> [<index>]      result <chunks> <text>   (sample <index> set to 7.0 first)
//   transcribe-zeros <count>        result ...
//   begin <id>                      ok
//   append <id> <offset> <wav> <from> <count>    sent   (samples [from, from+count) of the file)
//   append-zeros <id> <offset> <count> <block>   sent   (in blocks, offsets counted on)
//   stream <id> <wav> <block>       sent   (the whole file from offset 0)
//   finish <id> <total>             result ...
//   progress <id>                   text <committed text>
//   await-gone <id>                 the first progress answer that is an error (at most 1000 tries)
//   cancel <id>                     sent
//   ipc-errors                      errors <each error the IPC layer logged so far, " | " between>
//   as <name> <command>             <command> over a connection of its own, opened for <name> on first use
//   drop <name>                     dropped   (that connection closes)
// With QUORVEL_PROBE_DIRECT=<service name> the probe connects to whatever listens on that
// service's socket and trusts it, as a client that skips the launcher would; it starts no engine.
// An engine error answers "error <code> <message>", a transport failure "connection <message>";
// line breaks in a message become blanks.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include "platform/dispatch/boot_time_delay_scheduler.h"
#include "platform/dispatch/steady_delay_scheduler.h"
#include "platform/ipc/connection.h"
#include "platform/ipc/service_launcher.h"
#include "shared/engine_client.h"
#include "shared/ipc_engine_connection.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/log/logger.h"
#include "platform/base/private_process.h"
#include "shared/engine_xpc.h"
#include "shared/wav_file.h"
#include "shared/zeroing_samples.h"

namespace quorvel {
namespace {

template <typename T>
std::string failureLine(const EngineClientResult<T>& result) {
  const EngineClientError& e = result.error();
  if (e.isConnectionFailure()) return "connection " + e.description();
  return fmt::format("error {} {}", e.code(), e.description());
}

std::string resultLine(const EngineClientResult<TranscriptResult>& r) {
  if (!r.isOk()) return failureLine(r);
  return fmt::format("result {} {}", r.value().chunks(), r.value().text());
}

// The IPC layer's error lines, kept for the ipc-errors command. Every line still goes to stderr,
// for the test's output.
class IpcErrors {
 public:
  IpcErrors() {
    Logger::setSinkForTesting([this](const LogRecord& record) {
      std::fprintf(stderr, "engine_probe [%s:%s] %s\n", record.subsystem.c_str(), record.category.c_str(),
                   record.message.c_str());
      if (record.category != "ipc" || record.level != LogLevel::error) return;
      std::lock_guard lock(mutex_);
      text_ += (text_.empty() ? "" : " | ") + record.message;
    });
  }
  ~IpcErrors() { Logger::setSinkForTesting({}); }
  IpcErrors(const IpcErrors&) = delete;
  IpcErrors& operator=(const IpcErrors&) = delete;

  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

std::shared_ptr<EngineClient> makeClient() {
  const char* direct = std::getenv("QUORVEL_PROBE_DIRECT");
  if (direct == nullptr) return EngineClient::create(EngineXPC::serviceName(), /*autoReconnect=*/false);
  // Never destroyed, like the app's client queue.
  static SerialQueue* const queue = new SerialQueue("engine-probe-client");
  const asio::any_io_executor executor = queue->executor();
  auto connections = std::make_shared<IpcEngineConnectionFactory>(
      [](const std::string& name) {
        return ipc::Connection::forService(name, [](const std::string& service) {
          return ipc::ServiceLauncher::connectToService(service);
        });
      },
      [](int) { return Status::ok(); });
  return EngineClient::create(direct, /*autoReconnect=*/false,
                              {.executor = executor,
                               .connections = std::move(connections),
                               .replyTimers = std::make_shared<SteadyDelayScheduler>(executor),
                               .reconnectTimers = std::make_shared<BootTimeDelayScheduler>(executor)});
}

class Probe {
 public:
  Probe() : client_(makeClient()) {}

  std::string run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "ipc-errors") return "errors " + ipcErrors_.text();
    if (command == "as") {
      std::string name;
      in >> name >> std::ws;
      std::string rest;
      std::getline(in, rest);
      std::shared_ptr<EngineClient>& other = others_[name];
      if (!other) other = makeClient();
      // The command runs as any other, over that client; no operation of it outlives run().
      std::swap(client_, other);
      std::string answer = run(rest);
      std::swap(client_, other);
      return answer;
    }
    if (command == "drop") {
      std::string name;
      in >> name;
      const auto other = others_.find(name);
      if (other == others_.end()) return "no such connection";
      other->second->disconnect();
      others_.erase(other);
      return "dropped";
    }
    if (command == "warmup") return wait(warmUp());
    if (command == "transcribe") {
      std::string path;
      std::int64_t trigger = -1;
      in >> path >> trigger;
      std::vector<float> samples = read(path);
      if (trigger >= 0 && trigger < static_cast<std::int64_t>(samples.size())) samples[trigger] = 7.0f;
      return wait(transcribe(std::move(samples)));
    }
    if (command == "transcribe-zeros") {
      std::size_t count = 0;
      in >> count;
      return wait(transcribe(std::vector<float>(count, 0.0f)));
    }
    std::string id;
    in >> id;
    if (command == "begin") return wait(begin(id));
    if (command == "append") {
      std::int64_t offset = 0;
      std::string path;
      std::size_t from = 0;
      std::size_t count = 0;
      in >> offset >> path >> from >> count;
      const std::vector<float> samples = read(path);
      from = std::min(from, samples.size());
      count = std::min(count, samples.size() - from);
      return wait(append(id, offset, std::vector<float>(samples.begin() + from, samples.begin() + from + count)));
    }
    if (command == "append-zeros") {
      std::int64_t offset = 0;
      std::int64_t count = 0;
      std::int64_t block = 1;
      in >> offset >> count >> block;
      for (std::int64_t at = 0; at < count; at += block) {
        wait(append(id, offset + at, std::vector<float>(static_cast<std::size_t>(std::min(block, count - at)), 0.0f)));
      }
      return "sent";
    }
    if (command == "stream") {
      std::string path;
      std::size_t block = 8000;
      in >> path >> block;
      const std::vector<float> samples = read(path);
      for (std::size_t at = 0; at < samples.size(); at += block) {
        const auto end = samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + block));
        wait(append(id, static_cast<std::int64_t>(at), std::vector<float>(samples.begin() + at, end)));
      }
      return "sent";
    }
    if (command == "finish") {
      std::int64_t total = 0;
      in >> total;
      return wait(finish(id, total));
    }
    if (command == "progress") return wait(progress(id));
    if (command == "await-gone") {
      for (int i = 0; i < 1000; ++i) {
        if (std::string answer = wait(progress(id)); !answer.starts_with("text ")) return answer;
      }
      return "still open";
    }
    if (command == "cancel") return wait(cancel(id));
    return "unknown command";
  }

 private:
  static std::vector<float> read(const std::string& path) {
    auto samples = WAVFile::readSamples(path);
    return samples.isOk() ? std::move(samples).value() : std::vector<float>{};
  }

  std::string wait(asio::awaitable<std::string> operation) {
    return asio::co_spawn(queue_.executor(), std::move(operation), asio::use_future).get();
  }

  asio::awaitable<std::string> warmUp() {
    const auto info = co_await client_->warmUp();
    if (!info.isOk()) co_return failureLine(info);
    co_return fmt::format("info {}|{}|{}|{}|{}|{}|{}", info.value().modelName(), info.value().manifestVerified(), info.value().provider(),
                          info.value().threads(), info.value().gigaamCommit(), info.value().sileroTag(), info.value().footprintBytes());
  }
  asio::awaitable<std::string> transcribe(std::vector<float> samples) {
    co_return resultLine(co_await client_->transcribe(samples));
  }
  asio::awaitable<std::string> begin(std::string id) {
    const auto opened = co_await client_->beginStream(std::move(id));
    co_return opened.isOk() ? "ok" : failureLine(opened);
  }
  asio::awaitable<std::string> append(std::string id, std::int64_t offset, std::vector<float> samples) {
    co_await client_->appendStream(std::move(id), offset, std::make_shared<const ZeroingSamples>(std::move(samples)));
    co_return "sent";
  }
  asio::awaitable<std::string> finish(std::string id, std::int64_t total) {
    co_return resultLine(co_await client_->finishStream(std::move(id), total, 30.0 + 0.5 * static_cast<double>(total) / 16000));
  }
  asio::awaitable<std::string> progress(std::string id) {
    const auto text = co_await client_->streamProgress(std::move(id));
    co_return text.isOk() ? "text " + text.value() : failureLine(text);
  }
  asio::awaitable<std::string> cancel(std::string id) {
    co_await client_->cancelStream(std::move(id));
    co_return "sent";
  }

  IpcErrors ipcErrors_;  // first, so that it outlives the client's threads' last lines
  SerialQueue queue_{"engine-probe"};  // where the commands wait for the engine
  std::shared_ptr<EngineClient> client_;
  std::map<std::string, std::shared_ptr<EngineClient>> others_;  // by the name "as" gave each
};

}  // namespace
}  // namespace quorvel

int main() {
  // As the app: no other process may trace it or the children it forks.
  if (!quorvel::makeProcessPrivate().isOk()) return 1;
  quorvel::Probe probe;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.empty()) continue;
    std::string answer = probe.run(line);
    std::replace(answer.begin(), answer.end(), '\n', ' ');  // one answer, one line
    std::cout << answer << std::endl;
  }
  return 0;
}

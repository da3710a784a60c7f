/*
 * Opens capture from a sound server source. The backend queries the source, builds a resampling
 * writer for its rate and returns a unit that starts and stops a record stream on the shared
 * connection. The stream feeds each block to the writer and each failure code to the unit's
 * failures, and reports its end through the caller's callback after dropping itself.
 */
#include "app/desktop/pulse_input_backend.h"

#include "app/desktop/input_block_writer.h"
#include "platform/audio/pulse_connection.h"

namespace quorvel {

namespace {

class PulseInputUnit final : public InputUnit {
 public:
  PulseInputUnit(PulseConnection& connection, std::string source, std::unique_ptr<InputBlockWriter> writer,
                 std::uint32_t rate)
      : connection_(connection), source_(std::move(source)), rate_(rate), writer_(std::move(writer)) {}
  ~PulseInputUnit() override { stop(); }

  std::optional<AudioError> start(Ended ended) override {
    // Starting again while a stream exists does nothing and reports no error.
    if (stream_) return std::nullopt;
    PulseConnection::RecordSink sink{
        [writer = writer_.get()](std::span<const float> block) { writer->write(block); },
        [failures = &failures_](int code) { failures->record(code); },
        // Runs only while the stream, and so this unit, still exists.
        [this, ended = std::move(ended)](const PulseStatus& status, bool started) {
          // stream_ is cleared before ended runs, so a start called from within ended is not
          // refused as already running.
          stream_.reset();
          ended(AudioError::server(status.step, status.code), started);
        }};
    const PulseStatus status = connection_.record(source_, rate_, std::move(sink), stream_);
    if (!status.isOk()) return AudioError::server(status.step, status.code);
    return std::nullopt;
  }

  // Disconnects rather than corks: an idle stream would keep the device busy and show the
  // microphone as in use.
  void stop() override { stream_.reset(); }

  RenderFailures& failures() override { return failures_; }

 private:
  PulseConnection& connection_;  // not owned
  const std::string source_;
  const std::uint32_t rate_;
  RenderFailures failures_;
  std::unique_ptr<InputBlockWriter> writer_;   // used by the stream's callbacks
  // Declared last so it is destroyed first, before the writer and failures its callbacks use.
  std::unique_ptr<PulseRecordStream> stream_;  // goes first
};

}  // namespace

std::unique_ptr<InputUnit> PulseInputBackend::open(const AudioInputDevice& device, CaptureGate& gate,
                                                   InputRelay::Lane lane, std::optional<AudioError>& error) {
  PulseSourceInfo info;
  if (const PulseStatus status = connection_.source(device.id, info); !status.isOk()) {
    error = AudioError::server(status.step, status.code);
    return nullptr;
  }
  // A source with no channels, or a rate the writer refuses, is reported as no microphone rather
  // than as a server error.
  std::unique_ptr<InputBlockWriter> writer =
      info.channels == 0 ? nullptr : InputBlockWriter::create(info.sampleRate, gate, lane);
  if (!writer) {
    error = AudioError::noMicrophone();
    return nullptr;
  }
  // The stream records at the source's own rate, and the writer resamples that to 16 kHz.
  return std::make_unique<PulseInputUnit>(connection_, info.name, std::move(writer), info.sampleRate);
}

}  // namespace quorvel

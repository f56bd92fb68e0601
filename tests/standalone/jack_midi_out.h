// A JACK client with one MIDI output, "skarnvel-pedalboard:out", for the tests that play the
// program's MIDI in on the private JACK server.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace skarnvel::test {

// A JACK client with one MIDI output: messages handed to it go out one per cycle, in order, from
// a list filled before it needs them.
class JackMidiOut {
  public:
    explicit JackMidiOut(const char* name = "skarnvel-pedalboard") {
        jack_status_t status{};
        client_ = jack_client_open(name, JackNoStartServer, &status);
        if (client_ == nullptr) return;
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &JackMidiOut::process, this);
        ok_ = out_ != nullptr && jack_activate(client_) == 0;
    }
    ~JackMidiOut() {
        if (client_ != nullptr) jack_client_close(client_);
    }
    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] bool connected_to(const char* port) const { return jack_port_connected_to(out_, port) != 0; }
    [[nodiscard]] jack_client_t* client() const { return client_; }
    // Main thread: a message for the next cycle after the ones before.
    void send(std::array<std::uint8_t, 3> message, std::size_t size) {
        const std::size_t at = ready_.load();
        messages_[at] = {message, size};
        ready_.store(at + 1);
    }
    [[nodiscard]] bool all_sent() const { return sent_.load() == ready_.load(); }

  private:
    static int process(jack_nframes_t frames, void* self_pointer) {
        auto* self = static_cast<JackMidiOut*>(self_pointer);
        void* buffer = jack_port_get_buffer(self->out_, frames);
        jack_midi_clear_buffer(buffer);
        const std::size_t at = self->sent_.load();
        if (at < self->ready_.load()) {
            const auto& [bytes, size] = self->messages_[at];
            jack_midi_event_write(buffer, 0, bytes.data(), size);
            self->sent_.store(at + 1);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::array<std::pair<std::array<std::uint8_t, 3>, std::size_t>, 64> messages_{};
    std::atomic<std::size_t> ready_{0};
    std::atomic<std::size_t> sent_{0};
    bool ok_ = false;
};

}  // namespace skarnvel::test

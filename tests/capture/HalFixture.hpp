/*
 * Base for audio tests that installs a new InMemoryAudioHardware as the backend the library calls,
 * and puts the previous backend back afterwards, so tests share no devices or state. Helpers add
 * input devices, output devices and input-scope controls to that hardware and return their object
 * IDs. Tests also use hw directly to set values, force failures and send notifications.
 */
#pragma once

#include "tests/support/InMemoryAudioHardware.hpp"

#include <gtest/gtest.h>

namespace talvane::testing {

// Installs a fresh in-memory audio world for each test and puts the previous
// backend back afterwards.
class HalFixture : public ::testing::Test {
protected:
    using Device = hal::InMemoryAudioHardware::Device;

    // install returns the backend it replaces, which is kept for TearDown.
    void SetUp() override { previous_ = hal::install(hw); }
    // Restores whatever backend was installed before this test.
    void TearDown() override { hal::install(previous_); }

    // The device is named uid plus " name". It gets one input stream per entry in streams, one
    // mono stream by default, and no output.
    hal::ObjectID input(const std::string& uid, std::vector<std::uint32_t> streams = {1},
                        std::uint32_t transport = hal::TransportCode::builtIn) {
        return hw->addDevice(Device{.uid = uid,
                                    .name = uid + " name",
                                    .transport = transport,
                                    .inputStreams = std::move(streams),
                                    .outputStreams = {}});
    }
    // One two-channel output stream and no input.
    hal::ObjectID output(const std::string& uid, const std::string& name,
                         std::uint32_t transport = hal::TransportCode::builtIn) {
        return hw->addDevice(
            Device{.uid = uid, .name = name, .transport = transport, .inputStreams = {}, .outputStreams = {2}});
    }
    // An input-scope control on `element`, settable unless told otherwise.
    void control(hal::ObjectID device, std::uint32_t selector, std::uint32_t element, hal::PropertyValue value,
                 bool settable = true) {
        // Always input scope, so only element and selector vary.
        const auto where = hal::address(selector, hal::Scope::input, element);
        hw->set(device, where, std::move(value));
        hw->setSettable(device, where, settable);
    }

    // gtest builds a new fixture object for each test, so each test gets its own hardware.
    std::shared_ptr<hal::InMemoryAudioHardware> hw = std::make_shared<hal::InMemoryAudioHardware>();

private:
    std::shared_ptr<hal::AudioHardware> previous_;
};

} // namespace talvane::testing

/*
 * Wraps one DOS in another, so that code given a platform::Dos can be interrupted at a known point
 * without knowing it. Handles, search states, results and errors are those of the wrapped DOS,
 * passed on unchanged. The one addition is in read, which calls the hook between the wrapped read
 * and the return to the caller.
 */
#pragma once
// A DOS that passes every call to the PC's own and runs a test's hook after each
// read, so that a test can pull a diskette out in the middle of a copy.
#include <functional>

#include "platform/dos.h"

namespace test_support {

// Keeps no DOS state of its own. A virtual call added to platform::Dos with a body there needs a
// forwarder here as well, or it would run on this object's base instead of on inner_.
class HookedDos : public platform::Dos {
 public:
  // Holds a reference only: the inner DOS has to outlive this object.
  explicit HookedDos(platform::Dos& inner) : inner_(inner) {}
  // Empty until a test sets it. The handle lets the hook tell one open file from another, and
  // counting its calls picks out the n-th read.
  std::function<void(int handle)> after_read;

  uint8_t current_drive() const override { return inner_.current_drive(); }
  void select_drive(uint8_t d) override { inner_.select_drive(d); }
  uint8_t logical_drive_count() const override { return inner_.logical_drive_count(); }
  std::string current_directory(uint8_t d) override { return inner_.current_directory(d); }
  void change_directory(const std::string& p) override { inner_.change_directory(p); }
  void make_directory(const std::string& p) override { inner_.make_directory(p); }
  void remove_directory(const std::string& p) override { inner_.remove_directory(p); }
  platform::FindEntry find_first(const std::string& p, uint8_t mask, platform::FindState& st) override {
    return inner_.find_first(p, mask, st);
  }
  // The search state belongs to the caller and goes to the same inner DOS as in find_first, so a
  // search carries on where it was.
  platform::FindEntry find_next(platform::FindState& st) override { return inner_.find_next(st); }
  int open(const std::string& p, platform::OpenMode m) override { return inner_.open(p, m); }
  int create(const std::string& p, uint8_t attr) override { return inner_.create(p, attr); }
  int create_new(const std::string& p, uint8_t attr) override { return inner_.create_new(p, attr); }
  std::size_t read(int h, std::span<uint8_t> buffer) override {
    // The bytes are in the buffer before the hook runs, so this read still succeeds and the hook's
    // effect is first met by a later call. A read that throws skips the hook; one that returns 0
    // at the end of a file runs it.
    const std::size_t n = inner_.read(h, buffer);
    // Calling an empty std::function would throw, so a test without a hook needs this check.
    if (after_read) after_read(h);
    return n;
  }
  std::size_t write(int h, std::span<const uint8_t> data) override { return inner_.write(h, data); }
  uint32_t seek(int h, int64_t offset, platform::SeekFrom from) override { return inner_.seek(h, offset, from); }
  void close(int h) override { inner_.close(h); }
  void commit(int h) override { inner_.commit(h); }
  void delete_file(const std::string& p) override { inner_.delete_file(p); }
  void rename_file(const std::string& from, const std::string& to) override { inner_.rename_file(from, to); }
  void replace_file(const std::string& from, const std::string& to) override { inner_.replace_file(from, to); }
  platform::DosStamp file_stamp(int h) override { return inner_.file_stamp(h); }
  void set_file_stamp(int h, platform::DosStamp s) override { inner_.set_file_stamp(h, s); }
  uint8_t file_attributes(const std::string& p) override { return inner_.file_attributes(p); }
  void set_file_attributes(const std::string& p, uint8_t a) override { inner_.set_file_attributes(p, a); }
  platform::DiskFree free_space(uint8_t d) override { return inner_.free_space(d); }
  std::vector<uint8_t> environment_block() const override { return inner_.environment_block(); }
  void write_stdout(std::string_view text) override { inner_.write_stdout(text); }
  int set_standard_output(int handle) override { return inner_.set_standard_output(handle); }
  int set_standard_input(int handle) override { return inner_.set_standard_input(handle); }
  // Runs on inner_ itself, so reads made directly there do not pass through the hook.
  uint8_t exec(const std::string& program, const std::string& tail) override { return inner_.exec(program, tail); }
  uint16_t child_return_code() const override { return inner_.child_return_code(); }
  uint16_t largest_free_block() override { return inner_.largest_free_block(); }
  uint16_t own_block_limit() override { return inner_.own_block_limit(); }
  void resize_own_block(uint16_t paragraphs) override { inner_.resize_own_block(paragraphs); }
  platform::DataSegment data_segment(std::size_t bytes) override { return inner_.data_segment(bytes); }
  bool data_segment_damaged() override { return inner_.data_segment_damaged(); }

 private:
  platform::Dos& inner_;
};

}  // namespace test_support

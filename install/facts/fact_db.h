#pragma once
// The installer's fact database: typed entries in memory, one ordered chain per
// kind, saved together. Every store of the installer puts the new fact at the front
// of its chain (store_first); only reading a facts file appends (store_last).
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "install/facts/trees.h"

namespace install {

// Colour scheme entry: kind 3 status-line text, 4 background and status-line
// filler, 5 boxes and menus.
struct Dbw {
  int16_t kind = 0;
  int16_t attr = 0;
  int16_t frame_attr = 0;
  bool operator==(const Dbw&) const = default;
};

// The answer of the last critical-error dialog: 1 try again, 0 stop.
struct Critical {
  int16_t answer = 1;
  bool operator==(const Critical&) const = default;
};

template <class T>
using Chain = std::deque<T>;

template <class T>
void store_first(Chain<T>& chain, T fact) {
  chain.push_front(std::move(fact));
}

template <class T>
void store_last(Chain<T>& chain, T fact) {
  chain.push_back(std::move(fact));
}

struct FactDb {
  // In the order of the saved file.
  Chain<Dbw> dbw;
  Chain<Critical> critical;
  Chain<std::string> language;
  Chain<int16_t> expand_it;
  Chain<int16_t> learn_mode;
  Chain<Trees> trees;
  Chain<std::string> temp_files;
};

// The first dbw fact of a kind.
std::optional<Dbw> find_dbw(const FactDb& db, int kind);

}  // namespace install

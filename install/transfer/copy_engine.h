#pragma once
// The copy engine: the transfer line, and copy_file_set with its copying window and
// the retry box that turns every failed file into a question.
#include <string>
#include <vector>

#include "install/flow/session.h"

namespace install::transfer {

// Clears the current window and writes "> Please wait! I am transfering " + text.
void show_transfer(Session& s, const std::string& text);

// Copies every file of the list, in order, from the source prefix into the current
// directory. Returns when all are copied; ends the installation when the user asks.
void copy_file_set(Session& s, const std::vector<std::string>& files, uint8_t bar, uint8_t normal,
                   const std::string& source_prefix);

// The end of a step that put files in place: the folders its replacements changed
// reach the disk, once for all its files. Every file is the old or the new one whole
// already; a failure leaves them so, and is the critical error's to tell.
void flush_folders(Session& s);

// Centres a text in a field: (width - length) / 2 blanks in front.
std::string centred(const std::string& text, int width);

}  // namespace install::transfer

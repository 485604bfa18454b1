#pragma once

// The row forms of messages and contacts in the message database: the
// columns a message row is written with, the statements that write whole
// rows, and the failure of a row that lacks a required column.
//
// The codec itself is MessageStore::_messageRow, _messageFromRowBase,
// _messageFromRow, _contactRow, _msOrNull and _rootedMediaPath
// (message_row.cpp). Encoding is pure and may run on any thread; decoding
// re-roots media paths and runs on the main thread.

#include "app/data/data_errors.h"

#include <span>
#include <string>
#include <string_view>

namespace velkani {

// A message row lacked a required column or held one of the wrong type.
class MessageRowError : public DataError {
public:
    MessageRowError() : DataError("message row lacks a required column") { }
};

// The 46 columns of a message row as _messageRow orders its values: every
// column of `messages` but `server_id`.
std::span<const std::string_view> messageRowColumns();
// "INSERT OR REPLACE INTO messages (<the 46 columns>) VALUES (?, …)", bound
// with the values of _messageRow.
const std::string& messageInsertSql();
// "INSERT OR REPLACE INTO contacts (id, nickname, handle, online,
// account_id, unread, sort_ts) VALUES (?, …)", bound with _contactRow.
const std::string& contactInsertSql();

} // namespace velkani

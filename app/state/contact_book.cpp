/*
 * Keeps a reference to the state, which must outlive the book.
 */
#include "app/state/contact_book.h"

namespace velkani {

ContactBook::ContactBook(AppState& state) : m_state(state)
{
}

} // namespace velkani

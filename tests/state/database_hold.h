#pragma once

// Holds the database thread until opened: every job posted meanwhile waits
// behind it, so two loads a test starts one after the other surely overlap
// (a fast thread could otherwise finish the first before the second starts).

#include "app/data/db/db_thread.h"
#include "tests/support/await.h"

#include <future>
#include <qcoro/qcorotask.h>

namespace velkani::test {

class DatabaseHold {
public:
    DatabaseHold()
        : m_holding(databaseThread().run([opened = m_gate.get_future().share()] {
              opened.wait();
              return 0;
          }))
    {
    }
    ~DatabaseHold() { open(); }
    DatabaseHold(const DatabaseHold&) = delete;
    DatabaseHold& operator=(const DatabaseHold&) = delete;

    void open()
    {
        if (m_opened)
            return;
        m_opened = true;
        m_gate.set_value();
        await(std::move(m_holding));
    }

private:
    std::promise<void> m_gate;
    QCoro::Task<int> m_holding;
    bool m_opened = false;
};

} // namespace velkani::test

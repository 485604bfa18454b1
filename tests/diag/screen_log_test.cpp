#include "tests/diag/diag_fixture.h"

#include "app/diag/screen_log.h"

using namespace Qt::StringLiterals;

// View types as a navigator's content would hold them.
class ContactPickerSheet : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};
class ModalScrimSheet : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};
class VelkaniPage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};
namespace velkani::screens {
class HomeScreen : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};
} // namespace velkani::screens

namespace velkani::test {
namespace {

class ScreenLogTest : public DiagTest {
protected:
    std::vector<std::string> uiEvents() const
    {
        std::vector<std::string> out;
        for (const auto& e : log.events())
            out.push_back(e.action.toStdString() + " " + e.data->dump());
        return out;
    }

    EventLog log { tmp.path() };
    ScreenLog screens { log };
};

TEST_F(ScreenLogTest, route_name_comes_from_its_name_then_its_content_then_its_type)
{
    QObject root;
    auto* scrim = new ModalScrimSheet(&root);
    new VelkaniPage(scrim);
    auto* holder = new QObject(&root);
    new ContactPickerSheet(holder);
    new velkani::screens::HomeScreen(&root); // later in the walk than the picker

    ScreenRoute named { u"/chat"_s, &root, u"PageRoute"_s };
    ScreenRoute sheet { u""_s, &root, u"SheetRoute<void>"_s };
    ScreenRoute home { u"/"_s, nullptr, u"MaterialPageRoute<dynamic>"_s };
    QObject deep;
    QObject* parent = &deep;
    for (int level = 0; level < 61; ++level)
        parent = new QObject(parent);
    new ContactPickerSheet(parent); // 62 levels below the root: out of reach
    ScreenRoute tooDeep { u""_s, &deep, u"DialogRoute"_s };

    EXPECT_EQ(ScreenLog::nameOf(nullptr), u"—"_s);
    EXPECT_EQ(ScreenLog::nameOf(&named), u"/chat"_s);
    EXPECT_EQ(ScreenLog::nameOf(&sheet), u"ContactPickerSheet"_s);
    EXPECT_EQ(ScreenLog::nameOf(&home), u"MaterialPageRoute"_s);
    EXPECT_EQ(ScreenLog::nameOf(&tooDeep), u"DialogRoute"_s);

    ScreenRoute homeScreen { u"/"_s, new velkani::screens::HomeScreen(&deep), u"PageRoute"_s };
    EXPECT_EQ(ScreenLog::nameOf(&homeScreen), u"HomeScreen"_s);
}

TEST_F(ScreenLogTest, push_and_replace_are_logged_after_the_frame_and_pop_at_once)
{
    const ScreenRoute home { u"home"_s, nullptr, u"PageRoute"_s };
    const ScreenRoute chat { u"chat"_s, nullptr, u"PageRoute"_s };
    const ScreenRoute call { u"call"_s, nullptr, u"PageRoute"_s };

    screens.pushed(chat, &home);
    EXPECT_TRUE(log.events().empty());
    clock.advance(std::chrono::milliseconds(0));
    screens.replaced(call, &chat);
    clock.advance(std::chrono::milliseconds(0));
    screens.popped(call, &home);
    screens.pushed(home, nullptr);
    clock.advance(std::chrono::milliseconds(0));

    EXPECT_EQ(uiEvents(),
        (std::vector<std::string> {
            R"(open {"s":"chat","from":"home"})",
            R"(replace {"s":"call","was":"chat"})",
            R"(close {"s":"call","to":"home"})",
            R"(open {"s":"home","from":"—"})",
        }));
}

TEST_F(ScreenLogTest, pending_record_is_dropped_with_the_screen_log)
{
    {
        ScreenLog shortLived(log);
        shortLived.pushed({ u"chat"_s, nullptr, u"PageRoute"_s }, nullptr);
    }
    clock.advance(std::chrono::milliseconds(0));
    EXPECT_TRUE(log.events().empty());
}

} // namespace
} // namespace velkani::test

#include "screen_log_test.moc"

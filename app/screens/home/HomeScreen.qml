import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens

// The signed-in user's home: five tabs in one stack shown by either layout,
// so every tab keeps its state. From 880 px on the rail, the folding chat
// column and the conversation pane; narrower the bottom bar, with
// conversations pushed as pages on the root navigator.
Rectangle {
    id: home

    // The root navigator this screen is the first route of.
    property StackView rootNavigator: StackView.view
    // The pane as the screens below see it, only while the layout is wide.
    readonly property TwoPaneScope velkaniTwoPane: controller.wide ? controller.pane : null
    // Some page lies above the home on the root navigator.
    readonly property bool pageAbove: rootNavigator !== null && rootNavigator.depth > 1

    objectName: "home-screen"
    color: Theme.tokens.page

    HomeController {
        id: controller
        screen: home
        availableWidth: home.width
        onPopToFirstRequested: {
            if (home.rootNavigator && home.rootNavigator.depth > 1)
                home.rootNavigator.pop(null)
        }
        onPushRequested: (name, properties) => {
            const page = home.pageFor(name, properties)
            if (controller.isSheet(name) && page.component !== namedPage)
                controller.openSheet(page.component, page.properties)
            else if (home.rootNavigator)
                home.rootNavigator.push(page.component, page.properties)
        }
        onReplaceRequested: (target, name, properties) => {
            const page = home.pageFor(name, properties)
            if (home.rootNavigator && target)
                home.rootNavigator.replace(target, page.component, page.properties)
        }
    }

    HomeTabMarks {
        id: tabMarks
    }

    // Escape closes the topmost layer only: the page on top of the root
    // navigator (by its own close when it has one, so it leaves as it would
    // by its close button), else the desktop pane. An open route over the
    // window takes Escape itself and blocks this window-wide shortcut.
    Shortcut {
        sequence: "Escape"
        autoRepeat: false
        enabled: home.pageAbove || (controller.wide && controller.paneKey !== "")
        onActivated: home.closeTopLayer()
    }

    function closeTopLayer() {
        if (!pageAbove) {
            controller.closePane()
            return
        }
        const top = rootNavigator.currentItem
        if (top && typeof top.close === "function")
            top.close()
        else
            rootNavigator.pop()
    }

    // The built page of `name` with its values, else a named placeholder
    // holding them; the navigator makes it and destroys it when it goes.
    function pageFor(name, properties) {
        const source = controller.pageSource(name)
        if (source.toString() !== "") {
            const built = Qt.createComponent(source)
            if (built.status === Component.Ready)
                return { component: built, properties: properties }
            console.warn(built.errorString())
        }
        return { component: namedPage, properties: { name: name, args: properties } }
    }

    Component {
        id: namedPage
        NamedPage {}
    }

    StackLayout {
        id: tabs
        parent: controller.wide ? master.content : narrowBody
        anchors.fill: parent
        currentIndex: controller.currentTab

        // The chat list, by its file so that a fault in it leaves the other tabs working.
        Loader {
            objectName: "home-tab-0"
            source: controller.pageSource("ChatsScreen")
        }
        HomeTab {
            objectName: "home-tab-1"
            shown: tabs.currentIndex === 1
            source: controller.pageSource("CallsScreen")
        }
        ComingSoonScreen {
            objectName: "home-tab-2"
            title: "Echoes"
            text: "Public spaces, your own handle, and nothing that ties either of them to you. It is being built properly rather than quickly."
            asTab: true
        }
        HomeTab {
            objectName: "home-tab-3"
            shown: tabs.currentIndex === 3
            source: controller.pageSource("FilesScreen")
        }
        HomeTab {
            objectName: "home-tab-4"
            shown: tabs.currentIndex === 4
            source: controller.pageSource("SettingsScreen")
        }
    }

    // The desktop layout.
    Row {
        id: wideLayout
        anchors.fill: parent
        visible: controller.wide

        Loader {
            height: parent.height
            active: controller.wide
            sourceComponent: HomeRail {
                tab: controller.currentTab
                marks: tabMarks
                onSelected: index => controller.selectRailTab(index)
            }
        }
        Rectangle { width: 1; height: parent.height; color: Theme.tokens.divider }
        FoldingColumn {
            id: master
            objectName: "desktop-master"
            height: parent.height
            hidden: controller.listHidden
        }
        Rectangle {
            width: 1
            height: parent.height
            visible: !controller.listHidden
            color: Theme.tokens.divider
        }
        Item {
            id: paneArea
            objectName: "home-pane"
            width: Math.max(0, wideLayout.width - x)
            height: parent.height

            DetailPlaceholder {
                anchors.fill: parent
                visible: controller.paneKey === ""
            }
            // Rebuilt whenever the key changes: a different chat or a new jump
            // target gets a fresh conversation screen.
            Loader {
                id: paneLoader
                readonly property string key: controller.paneKey
                anchors.fill: parent
                active: false
                onKeyChanged: {
                    active = false
                    active = key !== ""
                }
                Component.onCompleted: active = key !== ""
                sourceComponent: ConversationScreen {
                    objectName: paneLoader.key
                    contactId: controller.paneContactId
                    jumpTo: controller.paneJump
                    replyTo: controller.paneReplyTo
                }
            }
        }
    }

    // The narrow layout.
    Item {
        anchors.fill: parent
        visible: !controller.wide

        Item {
            id: narrowBody
            anchors { top: parent.top; left: parent.left; right: parent.right; bottom: bottomBar.top }
        }
        Loader {
            id: bottomBar
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            active: !controller.wide
            sourceComponent: HomeBottomBar {
                tab: controller.currentTab
                marks: tabMarks
                onSelected: index => controller.selectTab(index)
            }
        }
    }
}

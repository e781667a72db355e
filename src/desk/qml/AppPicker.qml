import QtQuick
import QtQuick.Controls
import Murmurline.Desk

// The App list: the applications playing sound, by name, chosen by process id.
ComboBox {
    id: root

    required property Coach coach

    model: coach.apps
    textRole: "name"
    valueRole: "pid"
    // The entry whose process id is selected; none shows when nothing matches. Reading count
    // re-evaluates this once a new list of apps has been taken in.
    currentIndex: count >= 0 ? indexOfValue(coach.selected) : -1
    onActivated: coach.selected = currentValue
    displayText: count === 0 ? "No app is playing sound" : currentIndex < 0 ? "Choose an app"
                                                                             : currentText
    implicitHeight: Theme.controlHeight
    // Not the width of the longest name: a long name is elided in the width the layout gives
    // and never widens the column.
    implicitWidth: leftPadding + rightPadding
    leftPadding: Theme.controlPadding
    rightPadding: Theme.controlPadding + Theme.symbolSize
    // An empty list has nothing to open.
    enabled: count > 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    font: Theme.body
    Accessible.role: Accessible.ComboBox
    Accessible.name: "App"
    Accessible.description: displayText

    contentItem: Text {
        text: root.displayText
        font: root.font
        color: root.currentIndex < 0 ? Theme.placeholder : Theme.primary
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    indicator: Glyph {
        x: root.width - width - Theme.controlPadding + 4
        y: (root.height - height) / 2
        symbol: "chevron.down"
        colour: root.enabled ? Theme.primary : Theme.placeholder
        size: Theme.chipSymbolSize
    }
    background: Rectangle {
        objectName: "pickerBackground"
        implicitHeight: Theme.controlHeight
        radius: Theme.controlRadius
        color: root.down || root.popup.visible ? Theme.controlPressed
               : root.hovered ? Theme.controlHover : Theme.controlFill
        opacity: root.enabled ? 1 : Theme.disabledOpacity
        border.width: root.visualFocus ? Theme.focusWidth : 0
        border.color: Theme.focusRing
    }

    delegate: ItemDelegate {
        id: entry

        required property int index
        required property string name
        required property bool selected

        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: Theme.menuItemHeight
        leftPadding: Theme.menuItemPadding
        rightPadding: Theme.menuItemPadding
        text: name
        font: Theme.body
        hoverEnabled: true
        // The pop-up's list follows the highlighted entry.
        highlighted: ListView.isCurrentItem
        Accessible.role: Accessible.ListItem
        Accessible.name: text

        contentItem: Text {
            text: entry.text
            font: entry.font
            color: Theme.primary
            textFormat: Text.PlainText
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            rightPadding: Theme.symbolSize
        }
        background: Rectangle {
            radius: Theme.glyphRadius
            color: entry.down ? Theme.controlPressed
                   : entry.highlighted || entry.hovered ? Theme.popupHighlight : "transparent"
            Glyph {
                anchors.right: parent.right
                anchors.rightMargin: Theme.menuItemPadding
                anchors.verticalCenter: parent.verticalCenter
                visible: entry.selected
                symbol: "checkmark"
                colour: Theme.lime
                size: Theme.chipSymbolSize
            }
        }
    }

    popup: Popup {
        y: root.height + 4
        width: root.width
        implicitHeight: contentItem.implicitHeight + 2 * padding
        padding: Theme.popupPadding

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: root.popup.visible ? root.delegateModel : null
            currentIndex: root.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: Rectangle {
            radius: Theme.popupRadius
            color: Theme.popupFill
            border.width: 1
            border.color: Theme.popupBorder
        }
    }
}

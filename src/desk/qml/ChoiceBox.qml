import QtQuick
import QtQuick.Controls
import Murmurline.Desk

// A pop-up choice among texts in the Desk's look, as the App list draws it: the Theme's height,
// fills, focus ring and pop-up.
ComboBox {
    id: root

    // What a screen reader calls the choice.
    required property string label
    // Shown while nothing is chosen or there is nothing to choose.
    property string placeholder: ""

    displayText: currentIndex < 0 ? placeholder : currentText
    implicitHeight: Theme.controlHeight
    implicitWidth: leftPadding + rightPadding
    leftPadding: Theme.controlPadding
    rightPadding: Theme.controlPadding + Theme.symbolSize
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    font: Theme.body
    Accessible.role: Accessible.ComboBox
    Accessible.name: label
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
        required property string modelData

        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: Theme.menuItemHeight
        leftPadding: Theme.menuItemPadding
        rightPadding: Theme.menuItemPadding
        text: modelData
        font: Theme.body
        hoverEnabled: true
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
        }
    }

    popup: Popup {
        y: root.height + 4
        width: root.width
        implicitHeight: contentItem.implicitHeight + 2 * padding
        padding: Theme.popupPadding

        contentItem: ListView {
            clip: true
            implicitHeight: Math.min(contentHeight, 8 * Theme.menuItemHeight)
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

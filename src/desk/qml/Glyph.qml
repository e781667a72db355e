import QtQuick

// One of the program's symbols, drawn in a colour at a square size.
Image {
    id: root

    required property string symbol
    property color colour: Theme.primary
    property int size: Theme.symbolSize

    width: size
    height: size
    sourceSize.width: size
    sourceSize.height: size
    fillMode: Image.PreserveAspectFit
    smooth: true
    source: "image://glyph/" + symbol + "/" + String(colour).substring(1)
    Accessible.ignored: true
}

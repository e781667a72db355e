pragma Singleton
import QtQuick
import Murmurline.Desk

// Every colour, font, spacing and corner of the Desk, in one place.
QtObject {
    id: root

    // The program's colours and the standard ones, as the dark appearance draws them.
    readonly property color lime: Colours.lime
    readonly property color ink: Colours.ink
    readonly property color orange: "#ff9f0a"
    readonly property color cyan: "#64d2ff"
    readonly property color gray: "#98989d"
    readonly property color primary: Qt.rgba(1, 1, 1, 0.92)
    readonly property color secondary: Qt.rgba(1, 1, 1, 0.58)
    readonly property color placeholder: Qt.rgba(1, 1, 1, 0.36)
    readonly property color divider: Qt.rgba(1, 1, 1, 0.12)
    readonly property color entryFill: Qt.rgba(1, 1, 1, 0.07)
    readonly property color notesFill: Qt.rgba(1, 1, 1, 0.065)
    readonly property color chipFill: Qt.rgba(1, 1, 1, 0.06)
    readonly property color cardFill: Qt.rgba(1, 1, 1, 0.055)
    readonly property color sayFill: Qt.rgba(lime.r, lime.g, lime.b, 0.095)
    readonly property color selection: Qt.rgba(lime.r, lime.g, lime.b, 0.4)
    readonly property color hoverFill: Qt.rgba(1, 1, 1, 0.08)
    readonly property color pressedFill: Qt.rgba(1, 1, 1, 0.1)
    readonly property real pressedOpacity: 0.75
    readonly property real disabledOpacity: 0.45

    // What the platform controls draw with: their dark appearance on ink.
    readonly property color raised: Qt.lighter(ink, 1.9)
    readonly property color control: Qt.lighter(ink, 1.55)

    // Sizes in logical pixels, the platform's points.
    readonly property int windowPadding: 19
    readonly property int windowSpacing: 14
    readonly property int columnSpacing: 15
    readonly property int rowSpacing: 8
    readonly property int cardSpacing: 8
    readonly property int cardPadding: 14
    readonly property int cardRadius: 15
    readonly property int chipPadding: 11
    readonly property int chipRadius: 11
    readonly property int entryPadding: 10
    readonly property int entryRadius: 12
    readonly property int notesPadding: 12
    readonly property int notesRadius: 12
    readonly property int buttonPadding: 12
    readonly property int iconSize: 40
    readonly property int symbolSize: 17
    readonly property int tagSymbolSize: 12
    readonly property int chipSymbolSize: 13
    readonly property int buttonSymbolSize: 15
    readonly property int footerSymbolSize: 11
    readonly property int tagSpacing: 5
    readonly property int labelSpacing: 7
    readonly property int glyphRadius: 6
    readonly property int checkSize: 18
    readonly property int checkRadius: 5

    // Text buttons and the App list: one height, corner, padding and set of fills, so they line
    // up with each other; "Start listening" is the prominent one, lime with ink text.
    readonly property int controlHeight: 34
    readonly property int controlRadius: 11
    readonly property int controlPadding: 16
    readonly property color controlFill: Qt.rgba(1, 1, 1, 0.08)
    readonly property color controlHover: Qt.rgba(1, 1, 1, 0.12)
    readonly property color controlPressed: Qt.rgba(1, 1, 1, 0.17)
    readonly property color prominentHover: Qt.lighter(lime, 1.06)
    readonly property color prominentPressed: Qt.darker(lime, 1.15)
    // Keyboard focus: a ring in lime; controls filled with lime or orange get a ring of their
    // own colour around them, this far apart.
    readonly property int focusWidth: 2
    readonly property color focusRing: lime
    readonly property int focusGap: 2
    // Pop-ups (the App list's entries and the menus) stand on a raised fill.
    readonly property color popupFill: Qt.lighter(ink, 1.7)
    readonly property color popupBorder: Qt.rgba(1, 1, 1, 0.14)
    readonly property color popupHighlight: Qt.rgba(lime.r, lime.g, lime.b, 0.22)
    readonly property int popupRadius: 10
    readonly property int popupPadding: 5
    readonly property int menuItemHeight: 28
    readonly property int menuItemPadding: 12
    readonly property int menuWidth: 220
    // The level meter beside the source name while listening.
    readonly property int meterBars: 5
    readonly property color meterOff: Qt.rgba(1, 1, 1, 0.16)
    // How long Clear can be undone, and the room around the offer.
    readonly property int undoTimeout: 8000
    readonly property int undoPadding: 6
    // How far cut content fades out at the edges of the main column.
    readonly property int edgeFade: 22
    // Extra points between lines of the card texts and of the empty state's explanation.
    readonly property real cardLineSpacing: 2
    readonly property real explanationLineSpacing: 3
    // The most characters the entry row takes: as many as a text field can hold.
    readonly property int entryLimit: 2147483647
    // The transcript line shows at most this many characters on at most this many lines.
    readonly property int transcriptCharacters: 190
    readonly property int transcriptLines: 4

    // The system font at the sizes and weights the Desk uses; named styles as this desktop
    // draws them (headline, title 2, caption, body).
    readonly property string family: Typeface.family
    readonly property font tag: Qt.font({ family: family, pixelSize: 11, weight: Font.Bold,
                                           letterSpacing: 1 })
    readonly property font title: Qt.font({ family: family, pixelSize: 20, weight: Font.Bold,
                                             letterSpacing: -0.7 })
    readonly property font heading: Qt.font({ family: family, pixelSize: 25,
                                               weight: Font.DemiBold, letterSpacing: -0.7 })
    readonly property font sayFont: Qt.font({ family: family, pixelSize: 18, weight: Font.Medium })
    readonly property font card: Qt.font({ family: family, pixelSize: 15 })
    readonly property font headline: Qt.font({ family: family, pixelSize: 14,
                                                weight: Font.DemiBold })
    readonly property font body: Qt.font({ family: family, pixelSize: 13 })
    readonly property font button: Qt.font({ family: family, pixelSize: 13, weight: Font.Medium })
    readonly property font caption: Qt.font({ family: family, pixelSize: 11 })
    // A command to type, in the desktop's fixed-width font.
    readonly property font command: Qt.font({ family: "monospace", pixelSize: 12 })
    readonly property int title2: 22

    // Card texts longer than this many characters take the compact sizes.
    readonly property int longCard: 180
    readonly property font sayCompact: Qt.font({ family: family, pixelSize: 16,
                                                  weight: Font.Medium })
    readonly property font cardCompact: Qt.font({ family: family, pixelSize: 14 })
    // A card cut for room still shows this many lines.
    readonly property int cardLeastLines: 2
    // A replaced card flashes in its tag colour, this strong at first, for this long.
    readonly property real flashOpacity: 0.28
    readonly property int flashDuration: 1200

    // The three kinds of card and how each looks.
    readonly property CardLook say: CardLook {
        title: "SAY"
        symbol: "quote.bubble.fill"
        colour: root.lime
        font: root.sayFont
        compact: root.sayCompact
        fill: root.sayFill
    }
    readonly property CardLook askNext: CardLook {
        title: "ASK NEXT"
        symbol: "questionmark.circle"
        colour: root.cyan
        font: root.card
        compact: root.cardCompact
        fill: root.cardFill
    }
    readonly property CardLook check: CardLook {
        title: "CHECK"
        symbol: "scope"
        colour: root.orange
        font: root.card
        compact: root.cardCompact
        fill: root.cardFill
    }
    function look(kind: int): CardLook {
        switch (kind) {
        case CardKind.Say:
            return say
        case CardKind.AskNext:
            return askNext
        case CardKind.Check:
            return check
        }
        return say
    }
}

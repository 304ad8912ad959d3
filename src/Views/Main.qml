import QtQuick
import QtQuick.Window

Window {
    width: 1000
    height: 700
    minimumWidth: 800
    minimumHeight: 600
    visible: true
    color: "white"
}

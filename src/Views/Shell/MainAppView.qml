import QtQuick
import Orvane

// The root view: onboarding until it has been completed, then the tabs.
Item {
    id: root
    objectName: "mainAppView"

    MainAppModel { id: gate; objectName: "gate" }

    Loader {
        id: content
        objectName: "rootContent"
        anchors.fill: parent
        sourceComponent: gate.isOnboardingComplete ? tabsComponent : onboardingComponent
        // Each time one branch comes on screen the stored flag decides again.
        onLoaded: Qt.callLater(gate.refresh)
    }

    Component {
        id: onboardingComponent
        OnboardingView {
            onFinished: gate.isOnboardingComplete = true
        }
    }
    Component {
        id: tabsComponent
        ContentView {}
    }
}

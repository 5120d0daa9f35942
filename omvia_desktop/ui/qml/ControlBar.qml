import QtQuick

// The buttons under the stage, each starting one operation for the phone on
// the stage or the output; while recording the record button shows the
// elapsed time.
OmviaGlassBar {
    id: bar
    objectName: "controlBar"

    OmviaGlassButton {
        objectName: "vcamButton"
        iconName: controlBar.vcamRunning ? "videocam" : "videocam_off"
        tooltip: controlBar.vcamRunning ? strings.texts.virtualCameraOn : strings.texts.virtualCameraOff
        selected: controlBar.vcamRunning
        onClicked: controlBar.toggleVirtualCamera()
    }
    OmviaGlassButton {
        objectName: "recordButton"
        iconName: controlBar.recording ? "stop" : "record"
        tooltip: controlBar.recording ? strings.texts.stopRecording : strings.texts.record
        label: controlBar.recording ? Bidi.ltr(controlBar.recordingTime) : ""
        selected: controlBar.recording
        danger: controlBar.recording
        onClicked: controlBar.toggleRecording()
    }
    OmviaGlassButton {
        objectName: "snapshotButton"
        iconName: "camera"
        tooltip: strings.texts.snapshot
        onClicked: controlBar.snapshot()
    }
    OmviaGlassButton {
        objectName: "muteButton"
        iconName: controlBar.micMuted ? "mic_off" : "mic"
        tooltip: controlBar.micMuted ? strings.texts.unmute : strings.texts.mute
        selected: controlBar.micMuted
        onClicked: controlBar.toggleMute()
    }
    OmviaGlassButton {
        objectName: "pauseButton"
        iconName: controlBar.paused ? "play" : "pause"
        tooltip: controlBar.paused ? strings.texts.resume : strings.texts.pause
        selected: controlBar.paused
        onClicked: controlBar.togglePause()
    }
    OmviaGlassButton {
        objectName: "mirrorButton"
        iconName: "flip"
        tooltip: strings.texts.mirror
        selected: controlBar.mirrored
        onClicked: controlBar.toggleMirror()
    }
    OmviaGlassButton {
        objectName: "rotateButton"
        iconName: "rotate"
        tooltip: strings.texts.rotate
        onClicked: controlBar.rotate()
    }
    OmviaGlassButton {
        objectName: "switchCameraButton"
        visible: controlBar.canSwitchCamera
        iconName: "switch_camera"
        tooltip: strings.texts.switchCamera
        onClicked: controlBar.switchCamera()
    }
    OmviaGlassButton {
        objectName: "torchButton"
        iconName: controlBar.torch ? "torch" : "torch_off"
        tooltip: strings.texts.torch
        selected: controlBar.torch
        onClicked: controlBar.toggleTorch()
    }
}

import QtQuick

// The buttons under the stage, each starting one operation for the phone on
// the stage or the output; while recording the record button shows the
// elapsed time.
OmviaGlassBar {
    id: bar
    objectName: "controlBar"

    OmviaGlassButton {
        objectName: "vcamButton"
        iconName: controls.vcamRunning ? "videocam" : "videocam_off"
        tooltip: controls.vcamRunning ? strings.texts.virtualCameraOn : strings.texts.virtualCameraOff
        selected: controls.vcamRunning
        onClicked: controls.toggleVirtualCamera()
    }
    OmviaGlassButton {
        objectName: "recordButton"
        iconName: controls.recording ? "stop" : "record"
        tooltip: controls.recording ? strings.texts.stopRecording : strings.texts.record
        label: controls.recording ? strings.ltr(controls.recordingTime) : ""
        selected: controls.recording
        danger: controls.recording
        onClicked: controls.toggleRecording()
    }
    OmviaGlassButton {
        objectName: "snapshotButton"
        iconName: "camera"
        tooltip: strings.texts.snapshot
        onClicked: controls.snapshot()
    }
    OmviaGlassButton {
        objectName: "muteButton"
        iconName: controls.micMuted ? "mic_off" : "mic"
        tooltip: controls.micMuted ? strings.texts.unmute : strings.texts.mute
        selected: controls.micMuted
        onClicked: controls.toggleMute()
    }
    OmviaGlassButton {
        objectName: "pauseButton"
        iconName: controls.paused ? "play" : "pause"
        tooltip: controls.paused ? strings.texts.resume : strings.texts.pause
        selected: controls.paused
        onClicked: controls.togglePause()
    }
    OmviaGlassButton {
        objectName: "mirrorButton"
        iconName: "flip"
        tooltip: strings.texts.mirror
        selected: controls.mirrored
        onClicked: controls.toggleMirror()
    }
    OmviaGlassButton {
        objectName: "rotateButton"
        iconName: "rotate"
        tooltip: strings.texts.rotate
        onClicked: controls.rotate()
    }
    OmviaGlassButton {
        objectName: "switchCameraButton"
        visible: controls.canSwitchCamera
        iconName: "switch_camera"
        tooltip: strings.texts.switchCamera
        onClicked: controls.switchCamera()
    }
    OmviaGlassButton {
        objectName: "torchButton"
        iconName: controls.torch ? "torch" : "torch_off"
        tooltip: strings.texts.torch
        selected: controls.torch
        onClicked: controls.toggleTorch()
    }
}

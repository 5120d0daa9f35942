// A module named like the WebRTC module that lacks the frame-sink hook.
extern "C" __declspec(dllexport) int NotTheHook() { return 1; }

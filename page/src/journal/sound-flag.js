// The page's copy of the click-sound preference: off until the native side says otherwise.
let soundOn = false;

export function soundFlag() {
  return soundOn;
}

export function setSoundFlag(on) {
  soundOn = on === true;
}

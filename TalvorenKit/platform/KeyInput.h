#pragma once

namespace talvoren::KeyInput {

// The toolkit's input method works out the desktop's compose rules (hundreds of kilobytes of them)
// at the first key a text field of the process gets, so that first key costs several times any
// other. Once installed, the first text field to take the focus has the input method make them
// ready then, between the click and the first key: a key of no symbol is put on the field's
// window, which types nothing. Nothing happens before a field takes the focus, nor a second time.
// Main thread; does nothing off X11.
void prepareOnFirstField();

} // namespace talvoren::KeyInput

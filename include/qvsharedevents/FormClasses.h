// Registers the visual classes with the stored-form reader's class registry.
#pragma once

namespace forms {

// TGroupBox, TListBox, TButton, TSpeedButton, TActionList and TAction. Idempotent.
void RegisterFormClasses();

}  // namespace forms

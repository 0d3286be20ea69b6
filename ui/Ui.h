#pragma once
// The whole window layer.
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/Forms.h"
#include "ui/Graphics.h"
#include "ui/Numbers.h"
#include "ui/Widgets.h"

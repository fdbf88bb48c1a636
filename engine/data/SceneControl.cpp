#include "data/SceneControl.h"

SceneControl &GetSceneControl() {
    static SceneControl control;
    return control;
}

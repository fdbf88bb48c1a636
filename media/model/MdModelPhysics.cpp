// The teardown of a model's physics world: every constraint and collision object out of the world and
// destroyed (with the motion states of rigid bodies), then the world and its companion objects.
#include "MdModel.h"

#include <btBulletDynamicsCommon.h>

namespace {

// Frees a model's Bullet objects in two layers. The model-level teardown releases the shapes and
// clears its records' pointers, then the world-level one deletes the bodies, motion states and
// constraints it finds registered in the world.
template <class T> void Destroy(T *&object) {
    delete object;
    object = nullptr;
}

} // namespace

int TearDownPhysicsWorld(MODEL_PHYSICS_WORLD *world) {
    if (!world || !world->dynamicsWorld) return -1;
    btDynamicsWorld *w = world->dynamicsWorld;
    // Constraints refer to rigid bodies, so they go first. Counting down keeps the unvisited
    // indices valid while removals shrink the array.
    for (int i = w->getNumConstraints() - 1; i >= 0; --i) {
        btTypedConstraint *c = w->getConstraint(i);
        w->removeConstraint(c);
        delete c;
    }
    for (int i = w->getNumCollisionObjects() - 1; i >= 0; --i) {
        btCollisionObject *object = w->getCollisionObjectArray()[i];
        btRigidBody *body = btRigidBody::upcast(object);
        // A body does not own its motion state, so deleting the body alone would leak it.
        if (body && body->getMotionState()) {
            delete body->getMotionState();
            body->setMotionState(nullptr);
        }
        w->removeCollisionObject(object);
        delete object;
    }
    Destroy(world->pairCallback);
    // The world uses the solver, broadphase and dispatcher without owning them, so it goes before
    // them. The null left here makes a second call return -1.
    Destroy(world->dynamicsWorld);
    Destroy(world->solver);
    Destroy(world->broadphase);
    Destroy(world->dispatcher);
    Destroy(world->collisionConfiguration);
    return 0;
}

int TearDownModelPhysics(MODEL_HANDLE_DATA *model) {
    MODEL_PHYSICS_WORLD *world = model->physics;
    if (!world) return 0;
    for (int i = 0; world->rigidBodies && i < world->rigidBodyCount; ++i) {
        MODEL_RIGID_BODY &r = world->rigidBodies[i];
        if (r.kind != 0) continue;
        Destroy(r.shape);
        // Only forgotten here: the world teardown deletes the body through its own object list.
        r.body = nullptr;
        r.motionState = nullptr;
    }
    for (int i = 0; world->joints && i < world->jointCount; ++i)
        if (world->joints[i].kind == 0) world->joints[i].constraint = nullptr;
    TearDownPhysicsWorld(world);
    return 0;
}

// The teardown of a model's physics world over the physics library: bodies with motion states, a
// static body without one, and joints, all made by the test; under ASan nothing may be left.
#include "MdModel.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <gtest/gtest.h>

namespace {

// A world like a model's: the four companions, the world, a ghost-pair callback on its broadphase.
MODEL_PHYSICS_WORLD MakeWorld() {
    // Value-initialising leaves the rigid-body and joint arrays null with zero counts, so a test
    // that does not fill them tears down a world with no records of its own.
    MODEL_PHYSICS_WORLD w = {};
    w.collisionConfiguration = new btDefaultCollisionConfiguration();
    w.dispatcher = new btCollisionDispatcher(w.collisionConfiguration);
    w.broadphase = new btDbvtBroadphase();
    w.solver = new btSequentialImpulseConstraintSolver();
    // The world keeps plain pointers to these four and deletes none of them, so they are made
    // first and must outlive it.
    w.dynamicsWorld = new btDiscreteDynamicsWorld(w.dispatcher, w.broadphase, w.solver, w.collisionConfiguration);
    w.pairCallback = new btGhostPairCallback();
    w.broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(w.pairCallback);
    return w;
}

// The body borrows the shape, and Bullet deletes neither a body's shape nor its motion state. What
// is allocated here is left for the teardown to free.
btRigidBody *AddBody(btDynamicsWorld *world, btCollisionShape *shape, float mass, float y, bool withMotionState) {
    btVector3 inertia(0, 0, 0);
    // Mass 0 makes a static body in Bullet, and its inertia stays zero.
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    btTransform at;
    at.setIdentity();
    at.setOrigin(btVector3(0, y, 0));
    btMotionState *motion = withMotionState ? new btDefaultMotionState(at) : nullptr;
    btRigidBody::btRigidBodyConstructionInfo info(mass, motion, shape, inertia);
    // Without a motion state the body takes its pose from here. The default is the identity, which
    // would put the ground at y 0 instead of -1.
    info.m_startWorldTransform = at;
    btRigidBody *body = new btRigidBody(info);
    world->addRigidBody(body);
    return body;
}

} // namespace

TEST(ModelPhysics, TearingDownAWorldDestroysItsConstraintsBodiesAndCompanions) {
    MODEL_PHYSICS_WORLD w = MakeWorld();
    btCollisionShape *sphere = new btSphereShape(0.5f);
    btCollisionShape *ground = new btBoxShape(btVector3(10, 1, 10));
    btRigidBody *a = AddBody(w.dynamicsWorld, sphere, 1.0f, 2.0f, true);
    btRigidBody *b = AddBody(w.dynamicsWorld, sphere, 1.0f, 3.0f, true);
    AddBody(w.dynamicsWorld, ground, 0.0f, -1.0f, false);
    btTransform frameA, frameB;
    frameA.setIdentity();
    frameB.setIdentity();
    // The pivots meet: 2 + 0.5 and 3 - 0.5 are both y 2.5, where the two spheres touch. Only the
    // world holds these two joints, as the record lists none.
    w.dynamicsWorld->addConstraint(new btPoint2PointConstraint(*a, *b, btVector3(0, 0.5f, 0), btVector3(0, -0.5f, 0)));
    w.dynamicsWorld->addConstraint(new btGeneric6DofSpringConstraint(*a, *b, frameA, frameB, true));
    // Stepping first gives the world overlapping pairs and contacts, so the teardown meets a used
    // world and not a fresh one.
    for (int i = 0; i < 10; ++i) w.dynamicsWorld->stepSimulation(1.0f / 60.0f);
    ASSERT_EQ(w.dynamicsWorld->getNumCollisionObjects(), 3);

    EXPECT_EQ(TearDownPhysicsWorld(&w), 0);
    EXPECT_EQ(w.dynamicsWorld, nullptr);
    EXPECT_EQ(w.collisionConfiguration, nullptr);
    EXPECT_EQ(w.dispatcher, nullptr);
    EXPECT_EQ(w.broadphase, nullptr);
    EXPECT_EQ(w.solver, nullptr);
    EXPECT_EQ(w.pairCallback, nullptr);
    // Collision shapes belong to the model's rigid-body records, not to the world.
    delete sphere;
    delete ground;
    // A record without a dynamics world is refused.
    EXPECT_EQ(TearDownPhysicsWorld(&w), -1);
}

TEST(ModelPhysics, AModelsTeardownDeletesTheShapesOfItsOwnRigidBodies) {
    MODEL_PHYSICS_WORLD w = MakeWorld();
    MODEL_RIGID_BODY bodies[2] = {};
    bodies[0].shape = new btCapsuleShape(0.2f, 1.0f);
    bodies[0].body = AddBody(w.dynamicsWorld, bodies[0].shape, 1.0f, 0.0f, true);
    // The record and the body hold the same motion state, which must be freed only once.
    bodies[0].motionState = bodies[0].body->getMotionState();
    btCollisionShape *shared = new btSphereShape(1.0f);
    // The leading 1 differs from the 0 of the first record, and this shape must survive for the
    // test to delete.
    bodies[1] = {1, shared, AddBody(w.dynamicsWorld, shared, 0.0f, 0.0f, false), nullptr};
    MODEL_JOINT joints[1] = {{0, new btPoint2PointConstraint(*bodies[0].body, btVector3(0, 1, 0))}};
    w.dynamicsWorld->addConstraint(joints[0].constraint);
    w.rigidBodies = bodies;
    w.rigidBodyCount = 2;
    w.joints = joints;
    w.jointCount = 1;
    MODEL_HANDLE_DATA model = {};
    // The world record, bodies and joints live on the stack, so the teardown may clear their
    // fields but not free the arrays.
    model.physics = &w;
    EXPECT_EQ(TearDownModelPhysics(&model), 0);
    EXPECT_EQ(bodies[0].shape, nullptr);
    EXPECT_EQ(bodies[0].body, nullptr);
    EXPECT_EQ(bodies[0].motionState, nullptr);
    EXPECT_EQ(joints[0].constraint, nullptr);
    EXPECT_EQ(bodies[1].shape, shared) << "a record of another kind keeps its shape";
    EXPECT_EQ(w.dynamicsWorld, nullptr);
    delete shared;
}

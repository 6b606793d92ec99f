/*
 * Checks the order in which posted commands run, through a handler that records the start and end
 * of each command. Command 1 posts two more, so the trace shows whether they ran nested inside it
 * or after it. The fixture resets the shared queue around each test, since it outlives them.
 */
#include "messages_postes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_trace;

// Command 1 posts 2 and 3 in the mode under test, then ends; the others only record.
int32_t g_mode = 0;
// Only command 1 posts, so the recursion in mode 1 stops after one level.
void gestionnaire(int64_t, int32_t commande) {
  g_trace.push_back("debut " + std::to_string(commande));
  if (commande == 1) {
    PosterMessage(0, 2, g_mode);
    PosterMessage(0, 3, g_mode);
  }
  g_trace.push_back("fin " + std::to_string(commande));
}

class MessagesPostes : public ::testing::Test {
 protected:
  void SetUp() override {
    Messages_ReinitialiserPourTests();
    Messages_DefinirGestionnaire(gestionnaire);
    g_trace.clear();
  }
  void TearDown() override { Messages_ReinitialiserPourTests(); }
};

TEST_F(MessagesPostes, mode_1_posts_run_at_once_nested_inside_the_current_command) {
  g_mode = 1;
  PosterMessage(0, 1, 1);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"debut 1", "debut 2", "fin 2", "debut 3",
                                               "fin 3", "fin 1"}));
  EXPECT_EQ(Messages_NombreEnAttente(), 0u);
}

TEST_F(MessagesPostes, other_modes_queue_and_run_after_the_command_in_order) {
  g_mode = 2;
  PosterMessage(0, 1, 0);
  // Command 1 itself was posted in mode 0, so nothing runs before the drain.
  EXPECT_TRUE(g_trace.empty());
  TraiterMessagesPostes();  // runs 1, then 2 and 3 that it posted meanwhile
  EXPECT_EQ(g_trace, (std::vector<std::string>{"debut 1", "fin 1", "debut 2", "fin 2",
                                               "debut 3", "fin 3"}));
  EXPECT_EQ(Messages_NombreEnAttente(), 0u);
}

TEST_F(MessagesPostes, a_full_queue_of_64_drops_later_posts) {
  for (int32_t i = 10; i < 10 + 64; ++i) ASSERT_EQ(PosterMessage(0, i, 2), 1);
  EXPECT_EQ(PosterMessage(0, 500, 2), 0);
  EXPECT_EQ(PosterMessage(0, 501, 2), 0);
  TraiterMessagesPostes();
  // The 64 kept commands, 10 to 73, leave two lines each; 500 and 501 leave none.
  ASSERT_EQ(g_trace.size(), 128u);
  EXPECT_EQ(g_trace.front(), "debut 10");
  EXPECT_EQ(g_trace.back(), "fin 73");
  // Room again once drained.
  EXPECT_EQ(PosterMessage(0, 7, 2), 1);
}

// Command 4 goes straight to the empty handler. Command 5 is queued, but the first drain hands it
// to the empty handler too, so the second drain finds nothing.
TEST_F(MessagesPostes, posts_before_a_handler_is_installed_are_lost) {
  Messages_ReinitialiserPourTests();
  PosterMessage(0, 4, 1);
  PosterMessage(0, 5, 2);
  TraiterMessagesPostes();
  Messages_DefinirGestionnaire(gestionnaire);
  TraiterMessagesPostes();
  EXPECT_TRUE(g_trace.empty());
}

}  // namespace

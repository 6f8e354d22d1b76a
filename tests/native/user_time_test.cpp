#include "host/backend/gtk/user_time.h"

#include <gtest/gtest.h>

namespace {

TEST(UserTime, TheLaunchTimeIsReadFromAStartupId) {
  const std::pair<const char*, guint32> cases[] = {
      {"xfce4-panel-1234-host-quelto_TIME81632", 81632},
      {"gnome-shell/quelto/2345-0-host_TIME4294967295", 4294967295u},
      {"_TIME7", 7},
      {"", 0},
      {"no-time-at-all", 0},
      {"launcher_TIME", 0},
      {"launcher_TIME-5", 0},
      {"launcher_TIME 5", 0},
      {"launcher_TIME12x", 0},
      {"launcher_TIME4294967296", 0},  // more than an X time can be
  };
  for (const auto& [id, time] : cases) EXPECT_EQ(host::gtk::startup_id_time(id), time) << id;
  EXPECT_EQ(host::gtk::startup_id_time(nullptr), 0u);
}

TEST(UserTime, AMarkedTimeHoldsForItsScopeAndNests) {
  {
    const host::gtk::UserActionTime outer(1000);
    EXPECT_EQ(host::gtk::user_action_time(nullptr), 1000u);
    {
      const host::gtk::UserActionTime inner(2000);
      EXPECT_EQ(host::gtk::user_action_time(nullptr), 2000u);
      const host::gtk::UserActionTime none(0);  // marks nothing: the outer time stays
      EXPECT_EQ(host::gtk::user_action_time(nullptr), 2000u);
    }
    EXPECT_EQ(host::gtk::user_action_time(nullptr), 1000u);
  }
  // Outside any action and any GTK event, with no window to ask the X server through.
  EXPECT_EQ(host::gtk::user_action_time(nullptr), 0u);
}

}  // namespace

#pragma once
// Test support: the in-process TCP command server of the command tests, with the practitioner's
// card taken as read.
//
//   poser_carte_ps_essai();             ZonePS holds a read card (groups 1 and 2)
//   demarrer_serveur_tcp_essai();       the server on a free port, served by the loop's thread
//   arreter_serveur_tcp_essai();        the loop stopped, the server closed, ZonePS freed
#include <gtest/gtest.h>

#include <cstring>

#include "boucle.h"
#include "chargement_frameworks.h"
#include "commande.h"
#include "serveur_tcp.h"
#include "sockets_tcp.h"
#include "zone_essai_test.h"

namespace essai_commande {

inline void poser_carte_ps_essai() {
  const auto ps = thelvane::test::zone_essai({{1, {"PS"}}, {2, {"1", "x"}}});
  void* z = nullptr;
  ASSERT_EQ(Appel_KOB_AllouerZoneMem(&z, ps.size()), 0);
  std::memcpy(z, ps.data(), ps.size());
  ZonePS = ZoneGroupes{static_cast<uint8_t*>(z), ps.size(), ps.size(), 1};
}

inline void demarrer_serveur_tcp_essai() {
  const int ecoute = TcpServeur_Ouvrir(0);
  ASSERT_GE(ecoute, 0);
  Tcp_ServirPourTests(ecoute, 2000, 1 << 20);
  Boucle_DefinirServeurs(Tcp_ServeurBoucle(), nullptr);
  ASSERT_EQ(LaunchThread(), 1);
}

inline void arreter_serveur_tcp_essai() {
  ArreterBoucle();
  Boucle_DefinirServeurs(nullptr, nullptr);
  Tcp_FermerServeur();
  Commande_LibererZone(ZonePS);
}

}  // namespace essai_commande

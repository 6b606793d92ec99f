#pragma once
// Test support for the row classes: a row given as builder fields, and the check every row class
// passes on a table of cases (a bad field refused with its message, a good row read and written
// back byte for byte).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "constructeur_vod.h"
#include "norme_test.h"

namespace vod::test {

// The bytes of a row written in the builder's field notation.
inline std::string octetsDe(const std::string& champs) {
  const vodbin::Octets o = vodbin::champs(champs);
  return std::string(o.begin(), o.end());
}

struct CasLigne {
  unsigned short id;
  const char* champs;
  const char* message;  // none: the row reads and writes back byte for byte
};

// Each case's row is made by the table factory, read from its bytes and, when good, written back
// (same bytes, at least the row's smallest size) and dumped.
template <std::size_t N>
void verifierLignes(const CasLigne (&cas)[N]) {
  for (const CasLigne& c : cas) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.champs);
    const std::string octets = octetsDe(c.champs);
    Table fabrique(static_cast<unsigned short>(0));
    std::unique_ptr<LigneTable> ligne;
    fabrique.creerLigneTable(c.id, ligne);
    ASSERT_TRUE(ligne);
    Fichier f = lecture(octets);
    EnteteReferentiel r;
    Lecteur l(r, f.get());
    TraceCapturee trace;
    const uint16_t statut = ligne->lireLigne(&l);
    if (c.message != nullptr) {
      EXPECT_EQ(statut, vod::VOD_ERR_LECTURE);
      EXPECT_TRUE(trace.contient(c.message)) << trace.texte();
      continue;
    }
    ASSERT_EQ(statut, vod::VOD_OK) << trace.texte();
    EXPECT_EQ(std::ftell(f.get()), static_cast<long>(octets.size()));
    EXPECT_GE(octets.size(), Table::tailleMinimaleLigne(c.id));
    uint16_t ecriture = 0;
    EXPECT_EQ(ecrit([&](Ecrivain& e) { return ligne->ecrireLigne(&e); }, ecriture), octets);
    EXPECT_EQ(ecriture, vod::VOD_OK);
    ligne->dump(vod::MODULE_CHARGEMENT);  // a dump reads every field (ASan)
  }
}

}  // namespace vod::test

/*
 * Checks the main window's zones, drawing and mouse handling by calling its functions directly and
 * reading back what they leave. A test sets profile entries or panel states, builds the zones with
 * FenetrePrincipale_Construire, then presses at computed points or draws into a SurfaceDessin and
 * searches the recorded operations. The pending command, the panels and the services are shared
 * state, so a test sets what it depends on first. After a profile change the zones are built again
 * before their layout is checked.
 */
#include "fenetre_principale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "cp1252.h"
#include "dates_nombres.h"
#include "fenetre_essai_test.h"
#include "panneaux.h"
#include "ressources.h"

namespace {

using namespace std::chrono_literals;
using namespace thelvane::cp1252;

class Fenetre : public FenetreEssai {
 protected:
  // The command a press in the middle of zone i stores (0: none).
  int32_t clic_zone(int32_t i) {
    // Zones are numbered from 1 and stored from 0, hence the - 1. The position comes from the
    // built table, so the helper follows a zone wherever the profile placed it.
    const Gadget& g = FenetrePrincipale_Gadgets().zones[static_cast<std::size_t>(i - 1)];
    // Zeroed first so that a 0 afterwards means this press stored nothing, whatever an earlier
    // press had left.
    CommandeEnAttente = 0;
    FenetrePrincipale_Appui(g.x + g.largeur / 2, g.y + g.hauteur / 2);
    FenetrePrincipale_Relache(g.x + g.largeur / 2, g.y + g.hauteur / 2);
    return CommandeEnAttente.load();
  }
  std::vector<OpDessin> dessiner() {
    SurfaceDessin surface;
    FenetrePrincipale_Dessiner(surface);
    return surface.operations();
  }
  // The pointer leads into `ops` itself, so it holds only until that vector is assigned again,
  // which the drawing test does between its stages. Null means no operation carries exactly this
  // text.
  static const OpDessin* chercher(const std::vector<OpDessin>& ops, const std::string& texte) {
    auto it = std::find_if(ops.begin(), ops.end(),
                           [&](const OpDessin& op) { return op.texte == texte; });
    return it == ops.end() ? nullptr : &*it;
  }
};

TEST_F(Fenetre, a_press_on_each_zone_stores_its_command) {
  FenetrePrincipale_Construire(0);
  ASSERT_EQ(FenetrePrincipale_Gadgets().nombre, 21);
  // Entry 0 is a filler so that the subscript is the zone number: attendus[4] is 45 for zone 4. A
  // 0 further on stands for a zone whose press stores no command, as for zones 2, 5 and 20.
  const int32_t attendus[22] = {0,  42, 0,  42, 45, 0,  45, 61, 61, 186, 64,
                                0,  0,  96, 49, 61, 60, 64, 80, 100, 0, 33};
  for (int32_t i = 1; i <= 21; ++i) {
    // The act list (8) lies under the side marks' column only partly: press where it is alone.
    if (i == 8 || i == 11 || i == 12) continue;
    EXPECT_EQ(clic_zone(i), attendus[i]) << "zone " << i;
  }
  const Gadget& liste = FenetrePrincipale_Gadgets().zones[7];
  EXPECT_EQ(liste.largeur, 388 + 54 + 54 - 6);
  CommandeEnAttente = 0;
  FenetrePrincipale_Appui(liste.x + 300, liste.y + 100);
  EXPECT_EQ(CommandeEnAttente.load(), 61);
  EXPECT_EQ(std::string(FenetrePrincipale_Gadgets().zones[0].info_bulle.data()),
            "Lire une carte CPS...");
  EXPECT_EQ(std::string(FenetrePrincipale_Gadgets().zones[8].info_bulle.data()),
            "Saisir un règlement..."_w1252.c_str());
  EXPECT_EQ(std::string(FenetrePrincipale_Gadgets().zones[13].info_bulle.data()),
            "Saisir les données d'une attestation AMC..."_w1252.c_str());
}

TEST_F(Fenetre, user_buttons_are_read_from_the_profile_and_post_their_command) {
  profil("Actions", "Bouton3", "O");
  profil("Actions", "Bouton8", "o");
  profil("Actions", "Bouton5", "O");
  profil("Bouton3", "Commande", "HFiltre");
  profil("Bouton3", "Texte", "Historique");
  profil("Bouton3", "Texte_aide", "Voir l'historique");
  profil("Bouton8", "y", "400");
  profil("Bouton8", "Commande", "P");
  FenetrePrincipale_Construire(0);
  const TableGadgets& t = FenetrePrincipale_Gadgets();
  // Button n takes zone 23 + n: button 3 is zone 26 and button 8 is zone 31. The count is the
  // highest index added, so it reads 31 although not every number below is in use.
  ASSERT_EQ(t.nombre, 31);
  const Gadget& b3 = t.zones[25];
  EXPECT_EQ(b3.identifiant, 26);
  EXPECT_EQ(b3.x, 290);  // bar button 3's x less 10
  EXPECT_EQ(b3.y, 18 + 28 - 3);
  EXPECT_EQ(std::string(b3.texte.data()), "Historique");
  EXPECT_EQ(std::string(b3.info_bulle.data()), "Voir l'historique");
  const Gadget& b8 = t.zones[30];
  EXPECT_EQ(b8.x, 0);
  EXPECT_EQ(b8.y, 400);
  EXPECT_EQ(b8.largeur, 68);
  // Buttons 7 to 12 stack under the detail entry: button 9 at y + height × 4 / 2.
  profil("Actions", "Bouton9", "O");
  FenetrePrincipale_Construire(0);
  // Button 9 is zone 32, at index 31, and the sum gives 196 + 112 = 308.
  EXPECT_EQ(FenetrePrincipale_Gadgets().zones[31].y, 196 + 56 * 4 / 2);

  EXPECT_EQ(clic_zone(26), 100);
  // The H of `HFiltre` selects command 100 and this mode; the rest of the text, `Filtre`, becomes
  // the parameter.
  EXPECT_EQ(Mode_KOB, 0x20001u);
  EXPECT_STREQ(szParam_KOB, "Filtre");
  EXPECT_EQ(clic_zone(31), 42);
  // `P` alone gives command 42 and must also clear the parameter left by the press before it.
  EXPECT_STREQ(szParam_KOB, "");
  // An empty `Commande` stores nothing.
  EXPECT_EQ(clic_zone(28), 0);
}

TEST_F(Fenetre, new_and_save_buttons_follow_their_settings_and_the_panels) {
  FenetrePrincipale_Construire(0);
  EXPECT_EQ(FenetrePrincipale_Gadgets().nombre, 21);
  // The section name is written with its Windows-1252 byte, E8 for è. The escape ends there
  // because the t that follows is not a hexadecimal digit.
  profil("Param\xE8tres", "Enregistre_Patients", "O");
  profil("Param\xE8tres", "Bouton_enregistre_facture_patient", "N");
  FenetrePrincipale_Construire(0);
  EXPECT_EQ(FenetrePrincipale_Gadgets().nombre, 22);
  profil("Param\xE8tres", "Bouton_enregistre_facture_patient", "O");
  FenetrePrincipale_Construire(0);
  const TableGadgets& t = FenetrePrincipale_Gadgets();
  ASSERT_EQ(t.nombre, 23);
  EXPECT_EQ(t.zones[21].identifiant, 77);
  EXPECT_EQ(t.zones[22].identifiant, 185);
  EXPECT_EQ(t.zones[22].x, 78 + 8);
  EXPECT_EQ(t.zones[22].y, 264 + 215);

  struct Cas {
    int32_t ps, patient, facture;
    const char* actes;
    bool nouveau, enregistrer;
  };
  // The new button needs the practitioner and patient at state 1 and the invoice at 0; the save
  // button needs acts stored as well. The second row enables both. The third changes only the
  // invoice to 1 and the fourth only the patient to 2, and each change turns both buttons off.
  for (const Cas& c : {Cas{1, 1, 0, "", true, false}, Cas{1, 1, 0, "C", true, true},
                       Cas{1, 1, 1, "C", false, false}, Cas{1, 2, 0, "C", false, false},
                       Cas{0, 1, 0, "", false, false}}) {
    Panneaux_Reinitialiser();
    Panneaux_DefinirEtat(10, c.ps, 2);
    Panneaux_DefinirEtat(20, c.patient, 2);
    Panneaux_DefinirEtat(70, c.facture, 2);
    if (c.actes[0] != '\0') Panneaux_Stocker(79, c.actes);
    const auto ops = dessiner();
    EXPECT_EQ(t.zones[21].actif, c.nouveau ? 1 : 0);
    EXPECT_EQ(t.zones[22].actif, c.enregistrer ? 1 : 0);
    EXPECT_EQ(chercher(ops, "Nouveau ...") != nullptr, c.nouveau);
    // A disabled zone is never hit: the click on "Nouveau" runs nothing in any case.
    EXPECT_EQ(clic_zone(22), 0);
  }
}

TEST_F(Fenetre, the_drawing_shows_status_date_mode_invoice_and_lights) {
  FenetrePrincipale_Construire(0);
  ServicesFenetre s{};
  // Answers a fixed date for `Date_du_jour` and g for every other name; with g the drawing is
  // expected to show the degraded mode.
  s.lire_valeur_xml = [](const char* nom, char* tampon, uint64_t taille) {
    const std::string v = std::string(nom) == "Date_du_jour" ? "05/02/25" : "g";
    std::snprintf(tampon, taille, "%s", v.c_str());
    return true;
  };
  s.imprimer_facture = [](const MiseEnPage&) {};
  const ServicesFenetre avant = Fenetre_DefinirServices(s);
  Panneaux_Stocker(3, "Lecture impossible");
  Panneaux_Stocker(73, "000123");
  Panneaux_Stocker(77, "M");
  Panneaux_Stocker(75, "O");
  Panneaux_DefinirEtat(10, 2, 2);
  Panneaux_DefinirEtat(20, 1, 2);
  auto ops = dessiner();
  const OpDessin* etat = chercher(ops, "Lecture impossible");
  ASSERT_NE(etat, nullptr);
  EXPECT_EQ(etat->couleur, 9);
  EXPECT_EQ(etat->x, 225);
  EXPECT_EQ(etat->y, 553);
  const OpDessin* date = chercher(ops, "05/02/25");
  ASSERT_NE(date, nullptr);
  EXPECT_GE(date->x, 605);  // centred in the indicator's width less 15
  EXPECT_NE(chercher(ops, "Dégradé"_w1252.c_str()), nullptr);
  EXPECT_NE(chercher(ops, "Facture en cours : 000123"), nullptr);
  const OpDessin* ligne2 = chercher(ops, "Maternité - TP A.M.O."_w1252.c_str());
  ASSERT_NE(ligne2, nullptr);
  EXPECT_EQ(ligne2->y, 507 + 2 + 12);
  const OpDessin* feu_ps = chercher(ops, "feurc");
  ASSERT_NE(feu_ps, nullptr);
  EXPECT_EQ(feu_ps->x, 128);
  EXPECT_EQ(feu_ps->y, 158);
  EXPECT_NE(chercher(ops, "feuvc"), nullptr);
  EXPECT_NE(chercher(ops, "feu0"), nullptr);

  // The practitioner light follows the panel state; a state above 2 draws nothing.
  Panneaux_DefinirEtat(10, 1, 2);
  ops = dessiner();
  EXPECT_EQ(std::count_if(ops.begin(), ops.end(),
                          [](const OpDessin& op) { return op.texte == "feuvc"; }),
            2);
  EXPECT_EQ(chercher(ops, "feurc"), nullptr);
  Fenetre_DefinirServices(avant);
  ops = dessiner();
  // Without the XML values: today's date and the secured mode.
  char jour[16];
  char jjmmaa[16];
  DateDuJour(jour);
  DateAAAAMMJJVersJJMMAA(jour, jjmmaa);
  EXPECT_NE(chercher(ops, jjmmaa), nullptr);
  EXPECT_NE(chercher(ops, "Sécurisé"_w1252.c_str()), nullptr);
}

TEST_F(Fenetre, the_redraw_wait_is_bounded_and_skipped_while_hidden) {
  std::atomic<int> demandes{0};
  auto demander = [](void* c) { ++*static_cast<std::atomic<int>*>(c); };
  // Hidden: nothing asked, nothing waited.
  EXPECT_TRUE(FenetrePrincipale_AttendreRedessin(false, demander, &demandes, 10s));
  EXPECT_EQ(demandes.load(), 0);
  // A window that never draws: the wait ends at its bound.
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_FALSE(FenetrePrincipale_AttendreRedessin(true, demander, &demandes, 50ms));
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 5s);
  EXPECT_EQ(demandes.load(), 1);
  // A window that draws: the wait ends with the drawing; a second request while one is pending
  // returns at once without asking again.
  std::atomic<bool> fini{false};
  // The wait blocks its caller until a draw, so it runs on a second thread while this one draws.
  // The count must pass from 1 to 2, which also shows that the request that timed out is no longer
  // pending.
  std::thread travailleur([&] {
    EXPECT_TRUE(FenetrePrincipale_AttendreRedessin(true, demander, &demandes, 10s));
    fini = true;
  });
  while (demandes.load() < 2) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(FenetrePrincipale_AttendreRedessin(true, demander, &demandes, 10s));
  EXPECT_EQ(demandes.load(), 2);
  // Still false here: the immediate return of the second request must not have ended the first
  // one's wait.
  EXPECT_FALSE(fini.load());
  SurfaceDessin surface;
  FenetrePrincipale_Dessiner(surface);
  travailleur.join();
  EXPECT_TRUE(fini.load());
}

TEST_F(Fenetre, mouse_moves_and_releases_wait_while_a_native_dialog_runs) {
  FenetrePrincipale_Construire(0);
  const Gadget& bouton = FenetrePrincipale_Gadgets().zones[0];
  DialogueNatifActif.en_cours = 1;
  EXPECT_EQ(FenetrePrincipale_Deplacement(bouton.x + 1, bouton.y + 1, false), Curseur::Fleche);
  EXPECT_EQ(bouton.etat, 1);
  DialogueNatifActif.en_cours = 0;
  // With the dialog flag cleared, a true last argument holds the move back in the same way.
  EXPECT_EQ(FenetrePrincipale_Deplacement(bouton.x + 1, bouton.y + 1, true), Curseur::Fleche);
  EXPECT_EQ(bouton.etat, 1);
  EXPECT_EQ(FenetrePrincipale_Deplacement(bouton.x + 1, bouton.y + 1, false), Curseur::Main);
  EXPECT_EQ(bouton.etat, 5);
  EXPECT_EQ(std::string(Panneaux_Lire().etat_texte.data()), "Lire une carte CPS...");
}

}  // namespace

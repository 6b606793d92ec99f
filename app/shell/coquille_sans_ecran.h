#pragma once
// The headless shell: no window. Message boxes and alerts are logged (analysis trace and
// standard output) and answered by a scripted responder; panels and state lights are recorded;
// a quit request is handed to the program's main thread.
//
// Scripted responder: the answers of the environment setting THELVANE_REPONSES ("Oui,Non,OK"
// or "2,3,1", read when the shell is built), then those given by ajouter_reponse, taken in
// order, one per message box. When none is left, a box is answered by its default button: OK,
// or "Oui" ("Non" when flag 0x80 makes the second button the default).
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "coquille.h"

namespace thelvane::coquille {

class CoquilleSansEcran final : public Coquille {
 public:
  // One message box or alert as it was shown.
  struct Dialogue {
    std::string titre;
    std::string texte;
    int32_t drapeaux;
    int32_t reponse;  // 0 for an alert
  };

  CoquilleSansEcran();

  int32_t boite_message(int64_t fenetre, const char* texte, const char* titre,
                        int32_t drapeaux) override;
  void alerte(const char* texte, const char* titre, int32_t drapeaux) override;
  void champ_panneau(int64_t fenetre, int32_t champ, const char* texte) override;
  void etat_panneau(int64_t fenetre, int32_t panneau, int32_t valeur, int32_t maximum) override;
  int32_t etat_panneau_actif(int32_t panneau) override;
  void afficher_application(int32_t code) override;
  void quitter_application() override;
  void redessiner_fenetre_principale() override {}

  // Appends an answer to the responder's list.
  void ajouter_reponse(int32_t reponse);
  // Called once per quit request (from any thread).
  void definir_demande_quitter(std::function<void()> demande);

  std::vector<Dialogue> dialogues() const;
  // Text of a panel field, "" when never set.
  std::string champ(int32_t code) const;
  // (value, maximum) of a state light, (0, 0) when never set.
  std::pair<int32_t, int32_t> etat(int32_t panneau) const;
  bool visible() const;

 private:
  int32_t prochaine_reponse(int32_t drapeaux);

  mutable std::mutex verrou_;
  std::deque<int32_t> reponses_;
  std::vector<Dialogue> dialogues_;
  std::map<int32_t, std::string> champs_;
  std::map<int32_t, std::pair<int32_t, int32_t>> etats_;
  bool visible_ = true;
  std::function<void()> demande_quitter_;
};

// Answers of a responder text: "Oui"/"O"/"2", "Non"/"N"/"3", "OK"/"1", separated by commas or
// blanks; other words are skipped.
std::deque<int32_t> lire_reponses(const std::string& texte);

}  // namespace thelvane::coquille

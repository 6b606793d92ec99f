#include "coquille_sans_ecran.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "traces.h"

namespace thelvane::coquille {

std::deque<int32_t> lire_reponses(const std::string& texte) {
  std::string mots = texte;
  for (char& c : mots)
    if (c == ',' || c == ';') c = ' ';
  std::istringstream flux(mots);
  std::deque<int32_t> reponses;
  for (std::string mot; flux >> mot;) {
    if (mot == "Oui" || mot == "oui" || mot == "O" || mot == "2") {
      reponses.push_back(kReponseOui);
    } else if (mot == "Non" || mot == "non" || mot == "N" || mot == "3") {
      reponses.push_back(kReponseNon);
    } else if (mot == "OK" || mot == "ok" || mot == "1") {
      reponses.push_back(kReponseOK);
    }
  }
  return reponses;
}

CoquilleSansEcran::CoquilleSansEcran() {
  if (const char* texte = std::getenv("THELVANE_REPONSES")) reponses_ = lire_reponses(texte);
}

int32_t CoquilleSansEcran::prochaine_reponse(int32_t drapeaux) {
  if (!reponses_.empty()) {
    const int32_t reponse = reponses_.front();
    reponses_.pop_front();
    return reponse;
  }
  if ((drapeaux & kBoiteOuiNon) == 0) return kReponseOK;
  return (drapeaux & kBoiteSecondBouton) != 0 ? kReponseNon : kReponseOui;
}

int32_t CoquilleSansEcran::boite_message(int64_t, const char* texte, const char* titre,
                                         int32_t drapeaux) {
  const std::string t = titre == nullptr ? "" : titre;
  const std::string m = texte == nullptr ? "" : texte;
  int32_t reponse;
  {
    std::lock_guard<std::mutex> garde(verrou_);
    reponse = prochaine_reponse(drapeaux);
    dialogues_.push_back(Dialogue{t, m, drapeaux, reponse});
  }
  Trace_Analyse("BoiteMessage (%s) : %s => %d\n", t.c_str(), m.c_str(), reponse);
  std::printf("[BoiteMessage] %s : %s => %d\n", t.c_str(), m.c_str(), reponse);
  std::fflush(stdout);
  return reponse;
}

void CoquilleSansEcran::alerte(const char* texte, const char* titre, int32_t drapeaux) {
  const std::string t = titre == nullptr ? "" : titre;
  const std::string m = texte == nullptr ? "" : texte;
  {
    std::lock_guard<std::mutex> garde(verrou_);
    dialogues_.push_back(Dialogue{t, m, drapeaux, 0});
  }
  std::printf("[Alerte] %s : %s\n", t.c_str(), m.c_str());
  std::fflush(stdout);
}

void CoquilleSansEcran::champ_panneau(int64_t, int32_t champ, const char* texte) {
  std::lock_guard<std::mutex> garde(verrou_);
  champs_[champ] = texte == nullptr ? "" : texte;
}

void CoquilleSansEcran::etat_panneau(int64_t, int32_t panneau, int32_t valeur,
                                     int32_t maximum) {
  std::lock_guard<std::mutex> garde(verrou_);
  etats_[panneau] = {valeur, maximum};
}

int32_t CoquilleSansEcran::etat_panneau_actif(int32_t panneau) {
  std::lock_guard<std::mutex> garde(verrou_);
  auto it = etats_.find(panneau);
  return it != etats_.end() && it->second.first == 1 ? 1 : 0;
}

void CoquilleSansEcran::afficher_application(int32_t code) {
  std::lock_guard<std::mutex> garde(verrou_);
  if (code == 9 || code == 13) visible_ = true;
  if (code == 1) visible_ = false;
}

void CoquilleSansEcran::quitter_application() {
  std::function<void()> demande;
  {
    std::lock_guard<std::mutex> garde(verrou_);
    demande = demande_quitter_;
  }
  Trace_Analyse("QuitterApplication\n");
  if (demande) demande();
}

void CoquilleSansEcran::ajouter_reponse(int32_t reponse) {
  std::lock_guard<std::mutex> garde(verrou_);
  reponses_.push_back(reponse);
}

void CoquilleSansEcran::definir_demande_quitter(std::function<void()> demande) {
  std::lock_guard<std::mutex> garde(verrou_);
  demande_quitter_ = std::move(demande);
}

std::vector<CoquilleSansEcran::Dialogue> CoquilleSansEcran::dialogues() const {
  std::lock_guard<std::mutex> garde(verrou_);
  return dialogues_;
}

std::string CoquilleSansEcran::champ(int32_t code) const {
  std::lock_guard<std::mutex> garde(verrou_);
  auto it = champs_.find(code);
  return it == champs_.end() ? std::string() : it->second;
}

std::pair<int32_t, int32_t> CoquilleSansEcran::etat(int32_t panneau) const {
  std::lock_guard<std::mutex> garde(verrou_);
  auto it = etats_.find(panneau);
  return it == etats_.end() ? std::pair<int32_t, int32_t>{0, 0} : it->second;
}

bool CoquilleSansEcran::visible() const {
  std::lock_guard<std::mutex> garde(verrou_);
  return visible_;
}

}  // namespace thelvane::coquille

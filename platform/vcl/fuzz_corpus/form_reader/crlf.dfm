object Form1: TTestForm
  Caption = #228#$D7FF
  object I1: TTestItem
    Anchors = []
    Lines.Strings = ()
  end
end
